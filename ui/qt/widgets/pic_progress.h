// CPicProgress: a progress bar drawn from two pictures: the background (bitmap 191) stretched over the whole
// control, and the foreground (bitmap 173) copied unscaled from its left edge over width x fraction. No border,
// no text. Range and position are QProgressBar's (setRange, setValue). To accessibility clients it is a progress bar
// whose value is the percent (0..100), with a value-change event each time the percent changes. GUI thread only.
#pragma once

#include <QPixmap>
#include <QProgressBar>

namespace morvel::ui {

class CPicProgress : public QProgressBar {
    Q_OBJECT

public:
    // Starts with range 0..100 at position 0 and no pictures; call LoadImages (or SetImages).
    explicit CPicProgress(QWidget* parent = nullptr);

    // Loads foreground 173 and background 191, replacing any previous pictures.
    void LoadImages();
    void SetImages(const QPixmap& foreground, const QPixmap& background);

    // Width in pixels of the foreground part drawn for the current range and position (ProgressFillWidth).
    int FilledWidth() const;
    // The percent a screen reader reads (AccessibleProgressValue of range and position).
    int AccessibleValue() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap foreground_;
    QPixmap background_;
    int announcedValue_ = 0;
};

} // namespace morvel::ui
