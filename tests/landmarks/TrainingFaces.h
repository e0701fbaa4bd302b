/*
 * Turns the annotation file into a flat list of faces in one pass over its tags, in document
 * order. An image tag sets the file name for the boxes after it, a box starts a new face, and each
 * part fills the latest face. The order of the tags therefore carries the nesting. A face with a
 * part count other than 68 ends the reading with an exception.
 */
#pragma once
// The faces of dlib's training_with_face_landmarks.xml: the photograph, the annotated box
// and the 68 reference landmarks of each face.

#include "FacePhotos.h"

#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace facephotos {

struct Point {
    double x = 0;
    double y = 0;
};

struct TrainingFace {
    std::string file;  ///< in facesDir()
    double left = 0, top = 0, width = 0, height = 0;
    // Indexed by the number in the part's name, not by its order in the file.
    std::array<Point, 68> parts{};
};

/// Reads the few elements the file uses: <image file='...'> opening an image, <box top=
/// left= width= height=> a face and <part name='NN' x= y=/> its landmarks.
inline std::vector<TrainingFace> trainingFaces() {
    const auto path = facesDir() / "training_with_face_landmarks.xml";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string() + " (scripts/setup installs libdlib-dev)");
    std::stringstream text;
    text << in.rdbuf();
    // Kept in a named string because the regex iterators point into it; `attributes` below is
    // named for the same reason.
    const std::string xml = text.str();

    // The white space after the name keeps out longer names such as <images>, and closing tags
    // fail on their slash.
    const std::regex element(R"(<(image|box|part)\s([^>]*)>)");
    const std::regex attribute(R"((\w+)='([^']*)')");
    std::vector<TrainingFace> faces;
    std::string file;
    std::size_t partsSeen = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::string attributes = (*it)[2];
        std::map<std::string, std::string> values;
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator();
             ++a) {
            values[(*a)[1]] = (*a)[2];
        }
        if (name == "image") {
            file = values.at("file");
        } else if (name == "box") {
            // The count belongs to the previous face, so the first box has nothing to check.
            if (!faces.empty() && partsSeen != 68) throw std::runtime_error("a face without 68 parts");
            faces.push_back({.file = file,
                             .left = std::stod(values.at("left")),
                             .top = std::stod(values.at("top")),
                             .width = std::stod(values.at("width")),
                             .height = std::stod(values.at("height"))});
            partsSeen = 0;
        } else if (!faces.empty()) {
            // std::stoi reads base 10 despite a leading zero, so '08' gives 8; an index past 67
            // makes at() throw.
            const auto index = static_cast<std::size_t>(std::stoi(values.at("name")));
            faces.back().parts.at(index) = {std::stod(values.at("x")), std::stod(values.at("y"))};
            ++partsSeen;
        }
    }
    // No box follows the last face, so its count is checked here.
    if (faces.empty() || partsSeen != 68) throw std::runtime_error("unexpected contents of " + path.string());
    return faces;
}

}  // namespace facephotos
