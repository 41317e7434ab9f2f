// Placeholder until declared.
#ifndef KT_LASER_RESULT_H
#define KT_LASER_RESULT_H
#endif
