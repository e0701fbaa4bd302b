#pragma once
// A picture that fills its item with its aspect ratio kept, cropping what overflows.

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// The capture screen's best image. Draws nothing while `image` is null.
class StillImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit StillImage(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage image_;
    bool imageDirty_ = false;
};

}  // namespace kestrovan
