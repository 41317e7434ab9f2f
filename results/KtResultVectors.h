// How the results hand out the records of a vector they own.
#ifndef KT_RESULT_VECTORS_H
#define KT_RESULT_VECTORS_H

#include <vector>

// The first record (null when there is none); count = the number of records.
template <typename T>
inline T* KtFirstRecord(std::vector<T>& records, int& count)
{
    count = static_cast<int>(records.size());
    return records.empty() ? nullptr : records.data();
}

#endif
