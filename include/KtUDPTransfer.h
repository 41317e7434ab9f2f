// Placeholder until declared.
#ifndef KT_UDPTRANSFER_H
#define KT_UDPTRANSFER_H
#endif
