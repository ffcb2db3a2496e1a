// CTranslucentDlg: the skin window. A layered top-level window showing the skin picture with its per-pixel
// alpha (UpdateLayeredWindow, drawn once), sized to the picture and first centred on the work area. It owns the
// front dialog (CreateFrontDialog), which follows every move and resize; a left press on the skin starts a
// system move. Its close (Alt+F4, the taskbar) goes to the front dialog, which decides whether the program
// ends. It draws at its monitor's DPI: the skin drawn for it (ui/win32/widgets/art.h), first the primary
// monitor's, then on WM_DPICHANGED the new monitor's, at the place the system suggests, the front dialog told.
// CVERizurTranslucentDlg is the program's skin window: skin 182, icon 128, title "Morvel下载器", with REVAravaDez in
// front. Window thread only.
#pragma once

#include <windows.h>

#include <memory>

namespace Gdiplus {
class Bitmap;
}

namespace morvel {
class DownloadController;
}

namespace morvel::winui {

class CStandardDlg;

class CTranslucentDlg {
public:
    // `skinId`: the PNG resource of the skin; `frontArgument` goes unchanged to CreateFrontDialog.
    CTranslucentDlg(int skinId, bool frontArgument);
    virtual ~CTranslucentDlg();
    CTranslucentDlg(const CTranslucentDlg&) = delete;
    CTranslucentDlg& operator=(const CTranslucentDlg&) = delete;

    // Creates and shows the pair, then runs the message loop until the program ends; returns its exit code
    // (-1 when the window could not be created).
    int DoModal();
    // Creates and shows the pair without running the message loop; false when the window could not be created.
    bool Show();
    HWND Handle() const { return hwnd_; }
    // The DPI the skin is drawn at.
    int Dpi() const { return dpi_; }
    CStandardDlg* FrontDialog() const { return front_.get(); }
    // The message loop's hook before dispatching: true when the message was taken.
    virtual bool PreTranslateMessage(const MSG& message);

protected:
    // A new front dialog whose parent is this window (not yet created), or null.
    virtual CStandardDlg* CreateFrontDialog(bool frontArgument) = 0;
    virtual BOOL OnInitDialog();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Draws the skin into the layered window.
    void UpdateLayered();

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate(const CREATESTRUCTW& create);
    // Loads the skin drawn for `dpi`.
    void LoadSkin(int dpi);
    void OnDpiChanged(int dpi, const RECT& suggested);
    SIZE SkinSize() const;

    BLENDFUNCTION blend_{};
    int skinId_;
    int dpi_ = 96;
    Gdiplus::Bitmap* skin_ = nullptr;
    bool drag_ = true;
    bool centre_ = true;
    bool minimised_ = false;
    bool frontArgument_;
    std::unique_ptr<CStandardDlg> front_;
    HWND hwnd_ = nullptr;
};

class CVERizurTranslucentDlg : public CTranslucentDlg {
public:
    // `controller`: the program object's, outliving the window; the main dialog becomes its host.
    CVERizurTranslucentDlg(bool autorun, DownloadController* controller);
    ~CVERizurTranslucentDlg() override;

protected:
    CStandardDlg* CreateFrontDialog(bool frontArgument) override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HICON icon_ = nullptr;
    DownloadController* controller_;
};

} // namespace morvel::winui
