#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {
namespace {

constexpr const wchar_t* kObjectProperty = L"morvel.control";

} // namespace

SubclassedControl::~SubclassedControl() {
    Detach();
}

bool SubclassedControl::Attach(HWND dialog, int id) {
    Detach();
    HWND control = ::GetDlgItem(dialog, id);
    if (control == nullptr) {
        return false;
    }
    hwnd_ = control;
    ::SetPropW(hwnd_, kObjectProperty, this);
    original_ = reinterpret_cast<WNDPROC>( // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
    return true;
}

void SubclassedControl::Detach() {
    if (hwnd_ == nullptr) {
        return;
    }
    if (::IsWindow(hwnd_)) {
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        ::RemovePropW(hwnd_, kObjectProperty);
    }
    hwnd_ = nullptr;
    original_ = nullptr;
}

LRESULT SubclassedControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT SubclassedControl::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(original_, hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK SubclassedControl::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<SubclassedControl*>(::GetPropW(hwnd, kObjectProperty));
    if (self == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        const WNDPROC original = self->original_;
        self->Detach();
        return ::CallWindowProcW(original, hwnd, message, wParam, lParam);
    }
    LRESULT answer = 0;
    if (message == WM_GETOBJECT && self->accessible_.Answer(hwnd, wParam, lParam, answer)) {
        return answer;
    }
    return self->WindowProc(message, wParam, lParam);
}

} // namespace morvel::winui
