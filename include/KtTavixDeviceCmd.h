// Placeholder until declared.
#ifndef KT_TAVIX_DEVICE_CMD_H
#define KT_TAVIX_DEVICE_CMD_H
#endif
