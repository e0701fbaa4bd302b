#pragma once
// One picture of a whole session: the screens it showed, in order, with a caption under each.

#include <QImage>
#include <QString>

#include <vector>

namespace kestrovan::host {

/// One screen of the session and what it says under it (lines separated by "\n").
struct StripPicture {
    QImage image;
    QString caption;
};

struct SheetLayout {
    /// Pictures per row (at least 1).
    int columns = 6;
    /// The width of a picture on the sheet, in pixels; each keeps its proportions.
    int cellWidth = 180;
    /// Caption lines under each picture; longer captions are cut.
    int captionLines = 3;
    /// Space around and between the pictures, in pixels.
    int gap = 10;
    /// The text across the top, wrapped at the sheet's width; empty: none.
    QString title;
};

/// The pictures in rows of `layout.columns`, left to right, each scaled to the cell width
/// and centred in a cell as tall as the tallest scaled picture, with its caption under it,
/// on a light page. No pictures: a sheet with the title only.
QImage contactSheet(const std::vector<StripPicture>& pictures, const SheetLayout& layout);

}  // namespace kestrovan::host
