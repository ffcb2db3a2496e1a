// CNetworkSettingDlg: the "网络设置" dialog for the two speed limits and the autorun switch. It edits a copy of
// the values and hands them back only when confirmed; applying them (engine options, autostart entry) is the
// caller's job. Rules while editing: both boxes take digits only (typed or pasted); typing above the maximum
// drops the last digit until the value fits; text that reads below 1 (empty, 0) stores 1 and stays as typed; the
// spin arrows and the Up/Down keys wrap (past the maximum to 1, below 1 to the maximum). The owner keeps one
// instance for the run. GUI thread.
#pragma once

#include "ui/common/speed_limit_input.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace morvel::ui {

// The values the dialog edits, in KB/s (the matching members of the settings record).
struct NetworkSettingValues {
    bool EnableUploadSpeed = false;
    bool EnableDownloadSpeed = false;
    bool EnableAutoRun = false;
    int UploadSpeed = 4096;
    int DownloadSpeed = 100000;
};

class CNetworkSettingDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinSpeed = kMinSpeedLimit;
    static constexpr int kMaxUploadSpeed = kMaxUploadSpeedLimit;
    static constexpr int kMaxDownloadSpeed = kMaxDownloadSpeedLimit;

    explicit CNetworkSettingDlg(QWidget* parent = nullptr);

    // Runs the dialog modally on a copy of `values`. On OK copies the edited values back into `values` and
    // returns true; Cancel returns false and leaves `values` alone. When the dialog is already open it is
    // brought to the front and false is returned at once.
    bool Edit(NetworkSettingValues& values);

    // Loads the controls from `values` (done by Edit); the working copy as edited so far.
    void Load(const NetworkSettingValues& values);
    const NetworkSettingValues& Values() const { return working_; }

    // Child widgets, also reachable by object name: "uploadCheck", "uploadEdit", "uploadUp", "uploadDown",
    // "downloadCheck", "downloadEdit", "downloadUp", "downloadDown", "autorunCheck".
    QLineEdit* UploadEdit() const { return uploadEdit_; }
    QLineEdit* DownloadEdit() const { return downloadEdit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnTextChanged(QLineEdit* edit, int maximum, int& stored);
    void Step(QLineEdit* edit, int maximum, int delta);

    NetworkSettingValues working_;
    QCheckBox* uploadCheck_ = nullptr;
    QCheckBox* downloadCheck_ = nullptr;
    QCheckBox* autorunCheck_ = nullptr;
    QLineEdit* uploadEdit_ = nullptr;
    QLineEdit* downloadEdit_ = nullptr;
    QToolButton* uploadUp_ = nullptr;
    QToolButton* uploadDown_ = nullptr;
    QToolButton* downloadUp_ = nullptr;
    QToolButton* downloadDown_ = nullptr;
};

} // namespace morvel::ui
