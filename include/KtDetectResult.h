// Placeholder until declared.
#ifndef KT_DETECT_RESULT_H
#define KT_DETECT_RESULT_H
#endif
