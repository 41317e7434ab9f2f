// Placeholder until declared.
#ifndef KT_TAVIX_DEVICE_H
#define KT_TAVIX_DEVICE_H
#endif
