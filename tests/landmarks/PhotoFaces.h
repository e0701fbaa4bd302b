#pragma once
// Where the faces are in the photographs the tests show the detector (box centre and width
// in photograph pixels, found once with dlib's detector at full resolution), and what
// they show.

#include "FacePhotos.h"

#include <string>
#include <vector>

namespace facephotos {

struct PhotoFace {
    std::string name;
    std::filesystem::path file;
    FaceSpot spot;
};

inline std::filesystem::path baldGuys() { return facesDir() / "bald_guys.jpg"; }

inline PhotoFace astronaut() { return {"astronaut", astronautFile(), {221.5, 122, 90}}; }
inline PhotoFace tomCruise() { return {"Tom Cruise", facesDir() / "Tom_Cruise_avp_2014_4.jpg", {270, 484, 386}}; }
/// bald_guys.jpg, a collage of 24 portraits.
inline PhotoFace baldGuy(const std::string& name, double x, double y, double width) {
    return {"bald_guys " + name, baldGuys(), {x, y, width}};
}

/// Faces that look into the camera.
inline std::vector<PhotoFace> frontalFaces() {
    return {astronaut(), baldGuy("smiling, row 3", 1140, 841, 180)};
}

/// Every portrait of the collage.
inline std::vector<PhotoFace> collageFaces() {
    const double spots[][3] = {
        {1160, 1399, 180}, {144.5, 164.5, 181}, {1524, 1414, 126}, {861, 901, 180},    {144.5, 463.5, 181},
        {1140, 841, 180},  {402, 518, 150},     {137, 1066, 150},  {1707.5, 751.5, 105}, {137, 784, 150},
        {642, 523, 180},   {1880.5, 498.5, 105}, {126, 1368, 216}, {1182, 1149, 150},  {508, 938, 216},
        {460, 1368, 216},  {861, 1339, 180},    {961, 503, 180},   {622, 204, 180},    {394.5, 106.5, 105},
        {1876.5, 1379.5, 181}, {1592, 250, 310}, {376.5, 293.5, 125}, {950, 203, 150},
    };
    std::vector<PhotoFace> faces;
    for (const auto& s : spots) {
        faces.push_back(baldGuy("at " + std::to_string(static_cast<int>(s[0])) + "," + std::to_string(static_cast<int>(s[1])),
                                s[0], s[1], s[2]));
    }
    return faces;
}

}  // namespace facephotos
