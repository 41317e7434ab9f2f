// A reference an object holds on itself for the length of a scope, so that a host thread
// inside one of its operations keeps it alive while another thread releases it.
#ifndef KT_DEVICE_SELF_REFERENCE_H
#define KT_DEVICE_SELF_REFERENCE_H

#include "KtUnknown.h"

class CKtSelfReference
{
public:
    explicit CKtSelfReference(IKtUnknown* self) : m_self(self) { m_self->AddRef(); }
    ~CKtSelfReference() { m_self->Release(); }
    CKtSelfReference(const CKtSelfReference&) = delete;
    CKtSelfReference& operator=(const CKtSelfReference&) = delete;

private:
    IKtUnknown* m_self;
};

#endif
