#pragma once

#include <cstdint>
#include <string>

namespace vycisti {

// The items of the main window that the cleanup run touches.  The window implements it;
// the unattended run without a display has a plain stand-in.
// The tables of the run's three statements, in their order.
enum class CleanedTable { Kuchyne, Kuchynenap, Uctenkynakl };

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
    // The run has read its settings and worked out its cutoff date ("yyyy-mm-dd"); no statement
    // has been sent yet.
    virtual void cutoffChosen(const std::string& /*cutoff*/) {}
    // A statement of the run has completed: the rows it deleted and how many times it was
    // sent.  Called before the label of that table is shown.
    virtual void tableCleaned(CleanedTable /*table*/, std::uint64_t /*rowsDeleted*/, int /*tries*/) {}
    // The statement of the table is about to be sent again, as try number nextTry, because of
    // cause (the server's error and the node, or the lost connection).
    virtual void statementRetried(CleanedTable /*table*/, int /*nextTry*/, const std::string& /*cause*/) {}
};

} // namespace vycisti
