// What tavix prints of a result of any kind: its common values and what its kind holds.
#ifndef HOST_RESULT_DESCRIPTION_H
#define HOST_RESULT_DESCRIPTION_H

#include "KtDetectResult.h"
#include "KtPoints.h"
#include "tools/host/ResultTree.h"

// The result's kind, type, time stamp and frame index, then its kind's contents; laser
// lines are summarised (their point count in layout), not listed.
CResultNode DescribeResult(IKtDetectResult* result, EKtResultDataType layout);

// The name tavix uses for a result type ("laser", "circle", ...), "unknown" for others.
const char* ResultKindName(unsigned int type);

#endif
