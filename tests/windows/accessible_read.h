// What a screen reader reads of a window's client object through the system's accessibility interface (MSAA):
// its name, role and value, empty or 0 where the object gives none.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <string>

namespace morvel::test {

struct AccessibleRead {
    std::wstring name;
    long role = 0;
    std::wstring value;
};

inline AccessibleRead ReadAccessible(HWND control) {
    AccessibleRead read;
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        return read;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text)) && text != nullptr) {
        read.name = text;
        ::SysFreeString(text);
    }
    VARIANT role{};
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) {
        read.role = role.lVal;
    }
    text = nullptr;
    if (SUCCEEDED(object->get_accValue(self, &text)) && text != nullptr) {
        read.value = text;
        ::SysFreeString(text);
    }
    object->Release();
    return read;
}

} // namespace morvel::test
