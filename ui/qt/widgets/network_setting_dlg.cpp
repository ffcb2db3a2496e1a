/*
 * Builds the dialog's controls once and keeps them in step with the model. Typing, arrow clicks
 * and the Up and Down keys change a box's text, and its textChanged signal brings that text to the
 * model through OnTextChanged; the three switches store their state from toggled. Edit loads the
 * values, runs the dialog and copies the model's values out on OK. After a cancel the edited
 * values stay in the model until the next Load replaces them.
 */
#include "ui/qt/widgets/network_setting_dlg.h"

#include "ui/common/accessible_names.h"
#include "ui/common/ids.h"
#include "ui/qt/widgets/accessible.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvel::ui {
namespace {

// Spin arrows speed up while held: 1 per repeat, then 5 after two seconds, 20 after five.
class SpinArrow : public QToolButton {
public:
    SpinArrow(Qt::ArrowType arrow, QWidget* parent) : QToolButton(parent) {
        setArrowType(arrow);
        // A held arrow clicks again after 400 ms and then every 100 ms, so one second of holding
        // gives about seven clicks.
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(100);
        // Clicking an arrow leaves the keyboard focus where it was, and Tab passes the arrows by.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(18, 12);
        connect(this, &QToolButton::pressed, this, [this] { held_.start(); });
    }

    int StepSize() const {
        // The click of a plain press and release is emitted once the button is up again, so it
        // steps by 1. A timer that was never started counts as 1 too.
        if (!isDown() || !held_.isValid()) {
            return 1;
        }
        const qint64 ms = held_.elapsed();
        return ms >= 5000 ? 20 : (ms >= 2000 ? 5 : 1);
    }

private:
    QElapsedTimer held_;
};

} // namespace

CNetworkSettingDlg::CNetworkSettingDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("网络设置"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* group = new QGroupBox(QString::fromUtf8("网络设置"), this);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);

    // Creates one row and stores its widgets in the members passed by reference, so both calls
    // must come before the connections further down, which use those members.
    const auto makeRow = [&](int row, const char* label, const char* name, int editId, QCheckBox*& check,
                             QLineEdit*& edit, QToolButton*& up, QToolButton*& down) {
        const QString base = QString::fromLatin1(name);
        check = new QCheckBox(QString::fromUtf8(label), group);
        check->setObjectName(base + QStringLiteral("Check"));
        edit = new QLineEdit(group);
        edit->setObjectName(base + QStringLiteral("Edit"));
        edit->setFixedWidth(110);
        // Lets the dialog's eventFilter see the box's keys before the box does.
        edit->installEventFilter(this);
        up = new SpinArrow(Qt::UpArrow, group);
        up->setObjectName(base + QStringLiteral("Up"));
        down = new SpinArrow(Qt::DownArrow, group);
        down->setObjectName(base + QStringLiteral("Down"));
        // The boxes have no label of their own (the switch beside them says what they limit) and the arrows no text.
        SetAccessibleNameOf(edit, editId);
        up->setAccessibleName(QString::fromUtf8(SpinArrowAccessibleName(editId, true)));
        down->setAccessibleName(QString::fromUtf8(SpinArrowAccessibleName(editId, false)));
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        arrows->addWidget(up);
        arrows->addWidget(down);
        grid->addWidget(check, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addLayout(arrows, row, 2);
        grid->addWidget(new QLabel(QStringLiteral("KB/S"), group), row, 3);
    };
    makeRow(0, "上传速度", "upload", IDC_UPLOAD_EDIT, uploadCheck_, uploadEdit_, uploadUp_, uploadDown_);
    makeRow(1, "下载速度", "download", IDC_DOWNLOAD_EDIT, downloadCheck_, downloadEdit_, downloadUp_, downloadDown_);
    autorunCheck_ = new QCheckBox(QString::fromUtf8("开机自动运行"), group);
    autorunCheck_->setObjectName(QStringLiteral("autorunCheck"));
    grid->addWidget(autorunCheck_, 2, 0, 1, 4);
    grid->setColumnStretch(4, 1);

    // Both boxes take digits only: a letter or sign that read as 0 would silently limit the download to 1 KB/s.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    uploadEdit_->setValidator(digits);
    downloadEdit_->setValidator(digits);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(uploadCheck_, &QCheckBox::toggled, this, [this](bool on) {
        model_.SetEnabled(SpeedBox::Upload, on);
        uploadEdit_->setEnabled(on);
    });
    connect(downloadCheck_, &QCheckBox::toggled, this, [this](bool on) {
        model_.SetEnabled(SpeedBox::Download, on);
        downloadEdit_->setEnabled(on);
    });
    connect(autorunCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetAutoRun(on); });
    // textChanged is used because it also reports setText, which is how Load and Step change a
    // box; textEdited would miss those.
    for (QLineEdit* edit : {uploadEdit_, downloadEdit_}) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { OnTextChanged(edit); });
    }
    const auto connectArrow = [this](QToolButton* arrow, QLineEdit* edit, int sign) {
        // The cast holds because makeRow creates each of these buttons as a SpinArrow. The step
        // size is read at the time of the click, and sign turns it into a decrease for the down
        // arrows.
        connect(arrow, &QToolButton::clicked, this,
                [this, arrow, edit, sign] { Step(edit, sign * static_cast<SpinArrow*>(arrow)->StepSize()); });
    };
    connectArrow(uploadUp_, uploadEdit_, 1);
    connectArrow(uploadDown_, uploadEdit_, -1);
    connectArrow(downloadUp_, downloadEdit_, 1);
    connectArrow(downloadDown_, downloadEdit_, -1);
    // Gives the model and the controls the same default state before the first Edit. It comes
    // after the connections, so it runs through the same signals as later loads.
    Load(NetworkSettingValues{});
}

void CNetworkSettingDlg::Load(const NetworkSettingValues& values) {
    // The model goes first, as the start texts below are read from it.
    model_.Load(values);
    // The model already stores what the boxes open with; the change signals these raise store the same again.
    uploadEdit_->setText(QString::fromStdString(model_.StartText(SpeedBox::Upload)));
    downloadEdit_->setText(QString::fromStdString(model_.StartText(SpeedBox::Download)));
    uploadCheck_->setChecked(values.EnableUploadSpeed);
    // setChecked emits toggled only when the state changes. A switch that is off in a new dialog
    // and is loaded as off sends nothing, so without this line its box would stay enabled.
    uploadEdit_->setEnabled(values.EnableUploadSpeed);
    downloadCheck_->setChecked(values.EnableDownloadSpeed);
    downloadEdit_->setEnabled(values.EnableDownloadSpeed);
    autorunCheck_->setChecked(values.EnableAutoRun);
}

bool CNetworkSettingDlg::Edit(NetworkSettingValues& values) {
    // One instance is reused, so a second call can arrive while the first is still in exec.
    // Returning before Load keeps the edits in progress from being overwritten.
    if (isVisible()) {
        raise();
        activateWindow();
        return false;
    }
    Load(values);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    // Reached only after OK, so on the other paths the caller's values are untouched.
    values = model_.Values();
    return true;
}

// The model may answer with a different text than the one typed, which then replaces it in the
// box.
void CNetworkSettingDlg::OnTextChanged(QLineEdit* edit) {
    const SpeedLimitInput input = model_.TextChanged(BoxOf(edit), edit->text().toStdString());
    if (input.replaced) {
        // The new text comes back through here and fits.
        edit->setText(QString::fromStdString(input.text));
        edit->end(false);
    }
}

void CNetworkSettingDlg::Step(QLineEdit* edit, int delta) {
    // Works from the text now in the box; setting the result raises textChanged, so OnTextChanged
    // passes it to the model like typed text.
    edit->setText(QString::fromStdString(model_.Step(BoxOf(edit), edit->text().toStdString(), delta)));
}

bool CNetworkSettingDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && (watched == uploadEdit_ || watched == downloadEdit_)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // A key press steps by exactly 1; a held key goes on stepping through the keyboard's
            // auto-repeat. Returning true keeps the key from the line edit.
            Step(static_cast<QLineEdit*>(watched), key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace morvel::ui
