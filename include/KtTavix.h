// Umbrella header of the SDK: everything a host application uses.
#ifndef KT_TAVIX_H
#define KT_TAVIX_H

#include "KtExport.h"
#include "KtVersion.h"
#include "KtUnknown.h"
#include "KtResultCodes.h"
#include "KtCommon.h"
#include "KtPoints.h"
#include "KtKernel.h"
#include "KtMemory.h"
#include "KtTavixDeviceCmd.h"
#include "KtNetWorkUtils.h"
#include "KtTCPClient.h"
#include "KtUDPTransfer.h"
#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "KtShapeResult.h"
#include "KtRebarResult.h"
#include "KtTavixDevice.h"
#include "KtStreamStats.h"
#include "KtDeviceEnumrator.h"
#include "KtDetectObject.h"

#endif
