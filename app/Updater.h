#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ks
{
// The validated content of one reply of the shop's version service.
struct UpdateInfo
{
    juce::String version;
    juce::String url;
    juce::String sha256; // 64 lower-case hexadecimal digits
    juce::String notes;
    juce::int64 size = 0;
};

// The running version as the screen shows it: a trailing ".0" of a three-part version dropped (1.2.0 reads
// 1.2, 1.1.1 stays).
juce::String shortVersionText();

namespace Updater
{
// The maker's site, an origin without a trailing "/"; one build setting (app/site/UpdateSite.cpp).
juce::String siteAddress();

juce::String currentVersion();
juce::String platformId();
juce::String userAgent();
juce::URL versionUrl();
juce::URL shopPageUrl();

// An automatic check is due when the last one ("updateLastCheck", ms since 1970) lies more than 20 hours
// back; unreadable text counts as 0.
bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs);

juce::StringArray versionNumbers (const juce::String& version);
int compareVersions (const juce::String& a, const juce::String& b);
std::optional<UpdateInfo> parseVersionInfo (const juce::String& replyBody);

// A version as it may reach file names, the log and the menu: at most 32 characters of letters, digits and
// ". - + _ / \ :", with at least one digit.
bool isAcceptableVersion (const juce::String& version);

// The request, blocking. cancel(), from any thread, stops a running request within about a second.
class Request
{
public:
    std::optional<UpdateInfo> run();
    void cancel();

private:
    std::mutex lock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

// "Kestrolin-v" + version + "-Linux.zip", with "/", "\" and ":" of the version as "-".
juce::String packageName (const juce::String& version);
juce::File downloadFolder();
juce::File downloadTarget (const UpdateInfo& update);
bool verifyDownload (const juce::File& package, const UpdateInfo& update);
juce::String sha256OfFile (const juce::File& file);

// Unpacks a verified package into a fresh folder beside it and starts the installer it holds. Returns the
// folder the package went to (empty when none could be made) and whether the installer started. Runs on a
// worker: a raised stop flag ends the unpacking, and nothing is started.
struct InstallResult
{
    juce::File folder;
    bool started = false;
};
InstallResult unpackAndStartInstaller (const juce::File& package, const std::atomic<bool>* stop = nullptr);
} // namespace Updater

// The update check's background thread. The owner keeps it; its destructor cancels a running request and
// joins, so the check never runs on while the application's statics go away.
class UpdateCheck
{
public:
    using Done = std::function<void (std::optional<UpdateInfo>)>;

    ~UpdateCheck();

    // Runs the request on a thread of its own and calls done there with the result. False when a check
    // still runs.
    bool start (Done done);
    void cancelAndWait();

private:
    std::shared_ptr<Updater::Request> request;
    std::atomic<bool> running { false };
    std::thread thread;
};
} // namespace ks
