// Symbol visibility for the libraries' exported names.
#ifndef KT_EXPORT_H
#define KT_EXPORT_H

// Marks a name that the shared libraries export; everything else is hidden.
#define KT_API __attribute__((visibility("default")))

// Exported creation functions and plain functions keep their undecorated C names.
#ifdef __cplusplus
#define KT_EXTERN_C extern "C" KT_API
#else
#define KT_EXTERN_C KT_API
#endif

#endif
