// CNetworkSettingDlg: the "网络设置" dialog for the two speed limits and the autorun switch. It edits a copy of
// the values (NetworkSettingsModel decides what each box shows and stores) and hands them back only when
// confirmed; applying them is the controller's job. Both boxes take digits only; the spin arrows and the Up/Down
// keys step the box. The owner keeps one instance for the run. GUI thread.
#pragma once

#include "ui/common/network_settings_model.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace morvel::ui {

using morvel::NetworkSettingValues;

class CNetworkSettingDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNetworkSettingDlg(QWidget* parent = nullptr);

    // Runs the dialog modally on a copy of `values`. On OK copies the edited values back into `values` and
    // returns true; Cancel returns false and leaves `values` alone. When the dialog is already open it is
    // brought to the front and false is returned at once.
    bool Edit(NetworkSettingValues& values);

    // Loads the controls from `values` (done by Edit); the working copy as edited so far.
    void Load(const NetworkSettingValues& values);
    const NetworkSettingValues& Values() const { return model_.Values(); }

    // Child widgets, also reachable by object name: "uploadCheck", "uploadEdit", "uploadUp", "uploadDown",
    // "downloadCheck", "downloadEdit", "downloadUp", "downloadDown", "autorunCheck".
    QLineEdit* UploadEdit() const { return uploadEdit_; }
    QLineEdit* DownloadEdit() const { return downloadEdit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnTextChanged(QLineEdit* edit);
    void Step(QLineEdit* edit, int delta);
    SpeedBox BoxOf(const QLineEdit* edit) const { return edit == uploadEdit_ ? SpeedBox::Upload : SpeedBox::Download; }

    NetworkSettingsModel model_;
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
