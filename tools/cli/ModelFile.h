// The 3D model description file that tavix model loads (JSON; the format is kModelFileHelp).
#ifndef CLI_MODEL_FILE_H
#define CLI_MODEL_FILE_H

#include <string>
#include <vector>

#include "KtTavix.h"

// One object of the model, with the arrays its description points into.
struct SModelObject
{
    int type = 0;
    std::vector<SKtNL3DPoint> points;
    std::vector<SKtNL3DPoint> auxPoints;
    std::vector<SKtNL3DObjectLine> lines;
    std::vector<std::vector<unsigned int>> panelIndices;
    std::vector<SKtNL3DObjectPanel> panels; // point into panelIndices
};

struct SModelFile
{
    bool hasDistance = false;
    int nearDistance = 0;
    int farDistance = 0;
    bool hasThresholds = false;
    double thresholds[3] = {0, 0, 0};
    bool hasMinSide = false;
    int minSide = 0;
    std::vector<SModelObject> objects;

    // The objects as the device takes them; valid while this model lives unchanged.
    std::vector<SKtNL3DObjectDesc> Descriptions();
};

// The file format, for the tool's help and the docs.
extern const char* const kModelFileHelp;

// Reads a model description; false with error set (naming the member at fault) otherwise.
bool ParseModelFile(const std::string& text, SModelFile& model, std::string& error);

#endif
