#include "ui/qt/widgets/network_setting_dlg.h"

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
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(100);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(18, 12);
        connect(this, &QToolButton::pressed, this, [this] { held_.start(); });
    }

    int StepSize() const {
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

    const auto makeRow = [&](int row, const char* label, const char* name, QCheckBox*& check, QLineEdit*& edit,
                             QToolButton*& up, QToolButton*& down) {
        const QString base = QString::fromLatin1(name);
        check = new QCheckBox(QString::fromUtf8(label), group);
        check->setObjectName(base + QStringLiteral("Check"));
        edit = new QLineEdit(group);
        edit->setObjectName(base + QStringLiteral("Edit"));
        edit->setFixedWidth(110);
        edit->installEventFilter(this);
        up = new SpinArrow(Qt::UpArrow, group);
        up->setObjectName(base + QStringLiteral("Up"));
        down = new SpinArrow(Qt::DownArrow, group);
        down->setObjectName(base + QStringLiteral("Down"));
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        arrows->addWidget(up);
        arrows->addWidget(down);
        grid->addWidget(check, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addLayout(arrows, row, 2);
        grid->addWidget(new QLabel(QStringLiteral("KB/S"), group), row, 3);
    };
    makeRow(0, "上传速度", "upload", uploadCheck_, uploadEdit_, uploadUp_, uploadDown_);
    makeRow(1, "下载速度", "download", downloadCheck_, downloadEdit_, downloadUp_, downloadDown_);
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
        working_.EnableUploadSpeed = on;
        uploadEdit_->setEnabled(on);
    });
    connect(downloadCheck_, &QCheckBox::toggled, this, [this](bool on) {
        working_.EnableDownloadSpeed = on;
        downloadEdit_->setEnabled(on);
    });
    connect(autorunCheck_, &QCheckBox::toggled, this, [this](bool on) { working_.EnableAutoRun = on; });
    connect(uploadEdit_, &QLineEdit::textChanged, this,
            [this] { OnTextChanged(uploadEdit_, kMaxUploadSpeed, working_.UploadSpeed); });
    connect(downloadEdit_, &QLineEdit::textChanged, this,
            [this] { OnTextChanged(downloadEdit_, kMaxDownloadSpeed, working_.DownloadSpeed); });
    connect(uploadUp_, &QToolButton::clicked, this,
            [this] { Step(uploadEdit_, kMaxUploadSpeed, static_cast<SpinArrow*>(uploadUp_)->StepSize()); });
    connect(uploadDown_, &QToolButton::clicked, this,
            [this] { Step(uploadEdit_, kMaxUploadSpeed, -static_cast<SpinArrow*>(uploadDown_)->StepSize()); });
    connect(downloadUp_, &QToolButton::clicked, this,
            [this] { Step(downloadEdit_, kMaxDownloadSpeed, static_cast<SpinArrow*>(downloadUp_)->StepSize()); });
    connect(downloadDown_, &QToolButton::clicked, this,
            [this] { Step(downloadEdit_, kMaxDownloadSpeed, -static_cast<SpinArrow*>(downloadDown_)->StepSize()); });
    Load(working_);
}

void CNetworkSettingDlg::Load(const NetworkSettingValues& values) {
    working_ = values;
    const NetworkSettingValues start = values;
    // Setting the texts runs the typing rule, exactly as when the dialog first shows them.
    uploadEdit_->setText(QString::number(static_cast<unsigned>(start.UploadSpeed)));
    downloadEdit_->setText(QString::number(static_cast<unsigned>(start.DownloadSpeed)));
    // An unchanged text raises no change signal; the rule must still run on it.
    OnTextChanged(uploadEdit_, kMaxUploadSpeed, working_.UploadSpeed);
    OnTextChanged(downloadEdit_, kMaxDownloadSpeed, working_.DownloadSpeed);
    uploadCheck_->setChecked(start.EnableUploadSpeed);
    uploadEdit_->setEnabled(start.EnableUploadSpeed);
    downloadCheck_->setChecked(start.EnableDownloadSpeed);
    downloadEdit_->setEnabled(start.EnableDownloadSpeed);
    autorunCheck_->setChecked(start.EnableAutoRun);
    working_.EnableUploadSpeed = start.EnableUploadSpeed;
    working_.EnableDownloadSpeed = start.EnableDownloadSpeed;
    working_.EnableAutoRun = start.EnableAutoRun;
}

bool CNetworkSettingDlg::Edit(NetworkSettingValues& values) {
    if (isVisible()) {
        raise();
        activateWindow();
        return false;
    }
    Load(values);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    values = working_;
    return true;
}

void CNetworkSettingDlg::OnTextChanged(QLineEdit* edit, int maximum, int& stored) {
    const SpeedLimitInput input = FitSpeedLimitText(edit->text().toStdString(), maximum);
    stored = input.value;
    if (input.replaced) {
        // The new text comes back through here and fits.
        edit->setText(QString::fromStdString(input.text));
        edit->end(false);
    }
}

void CNetworkSettingDlg::Step(QLineEdit* edit, int maximum, int delta) {
    edit->setText(QString::number(StepSpeedLimit(edit->text().toStdString(), delta, maximum)));
}

bool CNetworkSettingDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && (watched == uploadEdit_ || watched == downloadEdit_)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            auto* edit = static_cast<QLineEdit*>(watched);
            const int maximum = edit == uploadEdit_ ? kMaxUploadSpeed : kMaxDownloadSpeed;
            Step(edit, maximum, key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace morvel::ui
