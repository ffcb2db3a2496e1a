// CVudMsgBox: the program's own message box. It sizes itself to its message (the narrowest width that keeps the
// text as short as on one wide line), shows an optional icon left of the text and any number of buttons in one
// centred row; the command id of the button that ends it is the result of DoModal.
// Keys: Enter ends with the id of the focused button (which becomes the default id), else with the default id,
// even -1; Escape and the close box end with the escape id, and do nothing when it is -1 (then the window has
// no close box at all). One object per message: build, configure, DoModal, destroy. GUI thread only.
// ShowNoticeBox below is the program's one use of it (the read-only folder warning), shared by its callers.
#pragma once

#include "ui/common/message_box_model.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <optional>
#include <vector>

class QPushButton;
class QLabel;
class QTextEdit;

namespace morvel::ui {

class CVudMsgBox : public QDialog {
    Q_OBJECT

public:
    static constexpr int kNoId = kNoBoxId;

    // No parent: the box is centred on the screen. The title defaults to the application's display name.
    CVudMsgBox();
    ~CVudMsgBox() override;

    void SetMessage(const QString& text);
    void SetTitle(const QString& title);
    // The icon and the pixel size it occupies left of the text; a null pixmap means no icon.
    void SetIcon(const QPixmap& icon, int width, int height);
    // Appends a button whose click ends the box with `id`.
    void AddButton(unsigned id, const QString& text);
    // The same, with the text taken from the string table (a missing entry gives an empty text).
    void AddButtonFromString(unsigned id, int stringId);
    // Id chosen by Enter when no button has the focus (kNoId: none); a valid id also gets the focus.
    void SetDefaultId(int id) { defaultId_ = id; }
    // Id chosen by Escape and the close box (kNoId: neither works and there is no close box).
    void SetEscapeId(int id) { escapeId_ = id; }

    // Builds and lays out the box, runs it modally, returns the id that ended it.
    int DoModal();

    // Lays the box out without running it (DoModal calls it); for callers that show the box themselves.
    void Build();
    // The pixel size of the message area after Build (for tests and callers that place things around it).
    QSize MessageSize() const { return {textWidth_, textHeight_}; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct BtnData {
        unsigned id;
        QString text;
    };

    void MeasureMessage();
    // The id of the button that has the focus, if one has.
    std::optional<int> FocusedButtonId() const;

    int defaultId_ = kNoId;
    int escapeId_ = kNoId;
    int textWidth_ = 0;
    int textHeight_ = 0;
    int iconWidth_ = 0;
    int iconHeight_ = 0;
    bool built_ = false;
    QPixmap icon_;
    QString message_;
    QString title_;
    std::vector<BtnData> buttons_;
    std::vector<QPushButton*> buttonWidgets_;
    QLabel* iconLabel_ = nullptr;
    QTextEdit* messageView_ = nullptr;
};

// The program's notice in this box: `text` under `title`, the warning icon 202 at its own size and the one
// button 114 "我知道了" (the main dialog shows the read-only folder warning with it). Runs modally and returns
// the box's result: 114, or -1 for Enter without the focus on the button.
int ShowNoticeBox(const QString& title, const QString& text);

} // namespace morvel::ui
