// Placeholder until declared.
#ifndef KT_DEVICE_ENUMRATOR_H
#define KT_DEVICE_ENUMRATOR_H
#endif
