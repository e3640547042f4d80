#pragma once

#include <string>

namespace vycisti {

// The items of the main window that the cleanup run touches.  The window implements it;
// the unattended run without a display has a plain stand-in.
class WindowItems {
public:
    virtual ~WindowItems() = default;

    virtual void setButton1Enabled(bool enabled) = 0;
    // Button1's Tag: the quiet flag.  Not zero: no completion box.
    virtual int button1Tag() const = 0;
    virtual void setLabel2Visible(bool visible) = 0;
    virtual void setLabel3Visible(bool visible) = 0;
    // The text of Edit1 as the box holds it now (UTF-8).
    virtual std::string edit1Text() const = 0;
    // A modal box with the text, the caption, the information icon and one OK button.
    virtual void showInfoMessage(const std::string& text, const std::string& caption) = 0;
};

} // namespace vycisti
