#pragma once

#include <cstdint>
#include <string>

namespace vycisti {

// The tables of the run's three statements, in their order.
enum class CleanedTable { Kuchyne, Kuchynenap, Uctenkynakl };

// Every item of the main window that the cleanup run touches, once.  The interface below and
// the window's forwarder that carries the run's calls to the window's thread are both made
// from this list, so that an item added here cannot be left out of either.
//
// ITEM(result, name, (parameters), (arguments), qualifier, kind): kind is `required` for an
// item every window implements, `optional` for a notice that a window may leave alone.
#define VYCISTI_WINDOW_ITEMS(ITEM)                                                                           \
    ITEM(void, setButton1Enabled, (bool enabled), (enabled), , required)                                     \
    /* Button1's Tag: the quiet flag.  Not zero: no completion box. */                                       \
    ITEM(int, button1Tag, (), (), const, required)                                                           \
    ITEM(void, setLabel2Visible, (bool visible), (visible), , required)                                      \
    ITEM(void, setLabel3Visible, (bool visible), (visible), , required)                                      \
    /* The text of Edit1 as the box holds it now (UTF-8). */                                                 \
    ITEM(std::string, edit1Text, (), (), const, required)                                                    \
    /* A modal box with the text, the caption, the information icon and one OK button. */                    \
    ITEM(void, showInfoMessage, (const std::string& text, const std::string& caption), (text, caption), ,    \
         required)                                                                                           \
    /* The run has read its settings and worked out its cutoff date ("yyyy-mm-dd"); no */                    \
    /* statement has been sent yet. */                                                                       \
    ITEM(void, cutoffChosen, (const std::string& cutoff), (cutoff), , optional)                              \
    /* A statement of the run has completed: the rows it deleted and how many times it was */                \
    /* sent.  Called before the label of that table is shown. */                                             \
    ITEM(void, tableCleaned, (CleanedTable table, std::uint64_t rowsDeleted, int tries),                     \
         (table, rowsDeleted, tries), , optional)                                                            \
    /* The statement of the table is about to be sent again, as try number nextTry, because of */            \
    /* cause (the server's error and the node, or the lost connection). */                                   \
    ITEM(void, statementRetried, (CleanedTable table, int nextTry, const std::string& cause),                \
         (table, nextTry, cause), , optional)

namespace detail {
template <typename... Arguments> constexpr void unusedArguments(const Arguments&...) {}
} // namespace detail

#define VYCISTI_WINDOW_ITEM_BODY_required(arguments) = 0;
#define VYCISTI_WINDOW_ITEM_BODY_optional(arguments)                                                         \
    { detail::unusedArguments arguments; }
#define VYCISTI_DECLARE_WINDOW_ITEM(result, name, parameters, arguments, qualifier, kind)                    \
    virtual result name parameters qualifier VYCISTI_WINDOW_ITEM_BODY_##kind(arguments)

// The items of the main window that the cleanup run touches.  The window implements it;
// the unattended run without a display has a plain stand-in.
class WindowItems {
public:
    virtual ~WindowItems() = default;

    VYCISTI_WINDOW_ITEMS(VYCISTI_DECLARE_WINDOW_ITEM)
};

} // namespace vycisti
