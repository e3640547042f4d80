#include "app/unattended.h"

#include <ostream>

#include "cleanup/cleanuprun.h"
#include "cleanup/errortext.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/query.h"
#include "settings/formstorage.h"

namespace vycisti {

namespace {

// The window's items without a window: a quiet run shows no box.
class HeadlessWindow final : public WindowItems {
public:
    explicit HeadlessWindow(std::string dayCount) : m_dayCount(std::move(dayCount)) {}

    void setButton1Enabled(bool) override {}
    int button1Tag() const override { return 1; }
    void setLabel2Visible(bool) override {}
    void setLabel3Visible(bool) override {}
    std::string edit1Text() const override { return m_dayCount; }
    void showInfoMessage(const std::string&, const std::string&) override {}

private:
    std::string m_dayCount;
};

} // namespace

int runUnattended(const std::filesystem::path& iniFile, const Clock& clock, const std::string& title,
                  std::ostream& err) {
    FormStorage storage(iniFile);
    HeadlessWindow window(storedDayCount(storage));
    Connection connection;
    Query query(connection);
    CleanupContext ctx{window, storage, connection, query, clock};
    try {
        runCleanup(ctx);
        return exitOk;
    } catch (...) {
        if (const auto message = displayMessage(std::current_exception()))
            err << title << ": " << *message << '\n';
        return exitRunFailed;
    }
}

} // namespace vycisti
