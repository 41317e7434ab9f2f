// Placeholder until declared.
#ifndef KT_NET_WORK_UTILS_H
#define KT_NET_WORK_UTILS_H
#endif
