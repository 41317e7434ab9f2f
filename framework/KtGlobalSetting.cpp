// Process-wide settings.
#include "KtKernel.h"

// Holds one process-wide flag in a function-local static, built on the first GetSetting call and
// accessed through atomic loads and stores.
CKtGlobalSetting::CKtGlobalSetting() : m_saveFailedImage(false)
{
}

bool CKtGlobalSetting::IsSaveFailedImage() const
{
    return m_saveFailedImage.load();
}

void CKtGlobalSetting::SetSaveFailedImage(bool save)
{
    m_saveFailedImage.store(save);
}

namespace KtGlobalSetting
{
CKtGlobalSetting* GetSetting()
{
    static CKtGlobalSetting setting;
    return &setting;
}
}
