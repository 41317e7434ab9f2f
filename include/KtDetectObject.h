// Placeholder until declared.
#ifndef KT_DETECT_OBJECT_H
#define KT_DETECT_OBJECT_H
#endif
