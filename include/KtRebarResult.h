// Placeholder until declared.
#ifndef KT_REBAR_RESULT_H
#define KT_REBAR_RESULT_H
#endif
