// Creation functions of the kernel objects.
#include "KtKernel.h"

#include "framework/KtEvent.h"
#include "framework/KtThread.h"

namespace KtKernel
{
// The unnamed second argument is accepted but ignored, so its value has no effect on the thread
// that is made.
bool KtCreateThread(IKtThread** out, unsigned int)
{
    return CKtThread::CreateInstance(out);
}

bool KtCreateEvent(bool manualReset, bool initiallySignalled, IKtEvent** out)
{
    return CKtEvent::CreateInstance(manualReset, initiallySignalled, out);
}
}
