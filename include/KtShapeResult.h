// Placeholder until declared.
#ifndef KT_SHAPE_RESULT_H
#define KT_SHAPE_RESULT_H
#endif
