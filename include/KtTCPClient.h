// Placeholder until declared.
#ifndef KT_TCPCLIENT_H
#define KT_TCPCLIENT_H
#endif
