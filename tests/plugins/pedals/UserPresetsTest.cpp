// User presets of the amp and the pedal board: one table of cases run for both kinds, in a temporary HOME
// and XDG_CONFIG_HOME, on real files.

#include "plugins/amp/TovarinProcessor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// What the cases need of one kind of preset.
struct Kind
{
    const char* label;
    juce::String extension, root;
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    std::function<juce::File()> folder;
    std::function<juce::Array<juce::File>()> list;
    std::function<juce::String (const juce::String&)> clean;
    std::function<juce::File (juce::AudioProcessor&, const juce::String&)> save;
    std::function<bool (juce::AudioProcessor&, const juce::File&)> load;
    std::function<bool (juce::AudioProcessor&, const juce::File&)> erase;
    // The shown sound's program index and name (the guitar's for the amp).
    std::function<int (juce::AudioProcessor&)> program;
    std::function<juce::String (juce::AudioProcessor&)> name;
    juce::String stateNameKey;
    // A parameter, its attribute in a preset, a value a preset may give it, and its range's end.
    const char* knob;
    const char* attribute;
    float knobValue, knobEnd;
};

TovarinProcessor& amp (juce::AudioProcessor& p) { return static_cast<TovarinProcessor&> (p); }
FennockProcessor& pedals (juce::AudioProcessor& p) { return static_cast<FennockProcessor&> (p); }

const Kind ampKind {
    "amp", ".tvpreset", "TovarinPreset",
    [] { return std::make_unique<TovarinProcessor>(); },
    [] { return TovarinProcessor::getAmpPresetFolder(); },
    [] { return TovarinProcessor().listPresets(); },
    [] (const juce::String& n) { return TovarinProcessor::sanitisePresetName (n); },
    [] (juce::AudioProcessor& p, const juce::String& n) { return amp (p).savePresetFile (n); },
    [] (juce::AudioProcessor& p, const juce::File& f) { return amp (p).loadPresetFile (f); },
    [] (juce::AudioProcessor& p, const juce::File& f) { return amp (p).deletePresetFile (f); },
    [] (juce::AudioProcessor& p) { return amp (p).programIndex[0]; },
    [] (juce::AudioProcessor& p) { return amp (p).presetName[0]; },
    "presetName0", "g_gain", "gain", 7.5f, 10.0f,
};

const Kind pedalKind {
    "pedals", ".fkpreset", "FennockPreset",
    [] { return std::make_unique<FennockProcessor>(); },
    [] { return FennockProcessor::getPedalPresetFolder(); },
    [] { return FennockProcessor().listPresets(); },
    [] (const juce::String& n) { return FennockProcessor::sanitisePresetName (n); },
    [] (juce::AudioProcessor& p, const juce::String& n) { return pedals (p).savePresetFile (n); },
    [] (juce::AudioProcessor& p, const juce::File& f) { return pedals (p).loadPresetFile (f); },
    [] (juce::AudioProcessor& p, const juce::File& f) { return pedals (p).deletePresetFile (f); },
    [] (juce::AudioProcessor& p) { return pedals (p).getProgramIndex(); },
    [] (juce::AudioProcessor& p) { return pedals (p).getPresetName(); },
    "presetName", "delay_time", "delay_time", 500.0f, 1200.0f,
};

float plain (juce::AudioProcessor& p, const char* id)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (
        [&]() -> juce::AudioProcessorParameter* {
            for (auto* q : p.getParameters())
                if (auto* w = dynamic_cast<juce::AudioProcessorParameterWithID*> (q); w != nullptr && w->getParameterID() == id)
                    return q;
            return nullptr;
        }());
    return param == nullptr ? NAN : param->convertFrom0to1 (param->getValue());
}

void setPlain (juce::AudioProcessor& p, const char* id, float value)
{
    if (auto* a = dynamic_cast<TovarinProcessor*> (&p))
        a->setParameterValue (id, value);
    else
        pedals (p).setParameterValue (id, value);
}

// A preset file with the given attributes after the root tag.
juce::File writePreset (const juce::File& file, const juce::String& root, const juce::String& attributes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + attributes + "/>\n");
    return file;
}

// A few blocks of a loud sine through the processor; true when every output sample is finite.
bool processesFinite (juce::AudioProcessor& p)
{
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.8f * std::sin (0.05f * (float) (block * 256 + i)));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }
    p.releaseResources();
    return finite;
}

class UserPresets : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        for (const auto* variable : { "HOME", "XDG_CONFIG_HOME" })
            saved.push_back (std::getenv (variable) != nullptr ? std::optional<std::string> (std::getenv (variable)) : std::nullopt);
        ::setenv ("HOME", (temp / "home").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8(), 1);
        (temp / "home").createDirectory();
    }

    void TearDown() override
    {
        const char* variables[] = { "HOME", "XDG_CONFIG_HOME" };
        for (size_t i = 0; i < 2; ++i)
        {
            if (saved[i])
                ::setenv (variables[i], saved[i]->c_str(), 1);
            else
                ::unsetenv (variables[i]);
        }
    }

    const Kind& kind() const { return GetParam() == ampKind.label ? ampKind : pedalKind; }
    juce::File presetFile (const juce::String& name) const { return kind().folder().getChildFile (name + kind().extension); }

    ks::test::TempFolder temp;
    std::vector<std::optional<std::string>> saved;
};

TEST_P (UserPresets, FoldersLieBelowTheUsersFolders)
{
    if (&kind() == &ampKind)
        EXPECT_EQ (kind().folder(), (temp / "home").getChildFile ("Library/Audio/Presets/Velkaron/Tovarin"));
    else
        EXPECT_EQ (kind().folder(), (temp / "config").getChildFile ("Velkaron/Fennock/Presets"));
    EXPECT_FALSE (kind().folder().exists()); // not created by asking
    EXPECT_TRUE (kind().list().isEmpty());
}

TEST_P (UserPresets, TheNameRule)
{
    const juce::String sixtyFive = juce::String::repeatedString ("abcde", 13);
    struct Case { juce::String typed, cleaned; };
    const Case cases[] = {
        { "  My/Lead?  ", "MyLead" },
        { "a\\b:c*d?e\"f<g>h|i", "abcdefghi" },
        { "Lead 2", "Lead 2" },
        { "British Crunch", "British Crunch" },
        { "80s Chorus", "80s Chorus" },
        { "", "" },
        { " /?* ", "" },
        // A leading dot hides the file; "." would save "..tvpreset".
        { ".", "" },
        { "..", "" },
        { "...hidden", "hidden" },
        { " . .Lead", "Lead" },
        { "Lead.", "Lead." },
        { "v1.2 Lead", "v1.2 Lead" },
        { "../../victim", "victim" },
        { "/etc/passwd", "etcpasswd" },
        // Control characters, which some systems refuse in file names.
        { juce::String ("Le") + juce::String::charToString (1) + "ad\t\r\n" + juce::String::charToString (0x7f), "Lead" },
        { juce::String ("\t\nLead"), "Lead" },
        { juce::String (juce::CharPointer_UTF8 ("Ca\xc3\xb1on \xe2\x80\x93 Lead")), juce::String (juce::CharPointer_UTF8 ("Ca\xc3\xb1on \xe2\x80\x93 Lead")) },
        // Cut after cleaning: 65 kept characters become 60.
        { "??" + sixtyFive + "??", sixtyFive.substring (0, 60) },
        { "   " + sixtyFive, sixtyFive.substring (0, 60) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (kind().clean (c.typed), c.cleaned) << c.typed;
        // The rule is idempotent, so a name this system wrote passes it unchanged.
        EXPECT_EQ (kind().clean (c.cleaned), c.cleaned) << c.cleaned;
    }
}

TEST_P (UserPresets, SavingWritesTheCleanedNameAndMarksAUserPreset)
{
    auto p = kind().make();
    const auto file = kind().save (*p, "  My/Lead?  ");
    EXPECT_EQ (file, presetFile ("MyLead"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (kind().program (*p), -1);
    EXPECT_EQ (kind().name (*p), "MyLead");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), kind().root);
    EXPECT_EQ (xml->getStringAttribute ("name"), "MyLead");

    // Seventy characters are saved under the first sixty.
    const auto seventy = juce::String::repeatedString ("0123456789", 7);
    EXPECT_EQ (kind().save (*p, seventy), presetFile (seventy.substring (0, 60)));

    // A name that cleans to nothing writes nothing and keeps the program and name.
    for (const auto* empty : { "", "   ", "/\\:*?\"<>|", ".", " .. " })
    {
        EXPECT_EQ (kind().save (*p, empty), juce::File()) << empty;
        EXPECT_EQ (kind().name (*p), seventy.substring (0, 60));
    }
    EXPECT_EQ (kind().list().size(), 2);

    // Saving again under the same name replaces the file with the current values.
    setPlain (*p, kind().knob, kind().knobValue);
    EXPECT_EQ (kind().save (*p, "MyLead"), file);
    EXPECT_EQ (kind().list().size(), 2);
    auto q = kind().make();
    ASSERT_TRUE (kind().load (*q, file));
    EXPECT_FLOAT_EQ (plain (*q, kind().knob), kind().knobValue);

    // Names differ by case here: "mylead" is a second preset beside "MyLead".
    EXPECT_EQ (kind().save (*p, "mylead"), presetFile ("mylead"));
    EXPECT_EQ (kind().list().size(), 3);
}

TEST_P (UserPresets, ListingIsNaturalOrderIgnoringCaseAndSkipsOtherFiles)
{
    auto p = kind().make();
    for (const auto* name : { "Lead 10", "lead 2", "Clean", "Lead 9", "lead 10b" })
        ASSERT_NE (kind().save (*p, name), juce::File());
    // Not presets: another kind's file, a folder with the extension, a file in a subfolder, a leftover of
    // a cut-short save.
    (kind().folder().getChildFile ("Other.txt")).replaceWithText ("x");
    kind().folder().getChildFile ("Folder" + kind().extension).createDirectory();
    writePreset (kind().folder().getChildFile ("sub/Deep" + kind().extension), kind().root, "");
    kind().folder().getChildFile ("Clean" + kind().extension + ".part").replaceWithText ("x");

    juce::StringArray names;
    for (const auto& f : kind().list())
        names.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (names.joinIntoString ("|"), "Clean|lead 2|Lead 9|Lead 10|lead 10b");
}

TEST_P (UserPresets, ARenamedFileLoadsUnderItsFileName)
{
    auto p = kind().make();
    const auto saved = kind().save (*p, "First");
    const auto renamed = kind().folder().getChildFile ("Other" + kind().extension);
    ASSERT_TRUE (saved.moveFileTo (renamed));

    auto q = kind().make();
    ASSERT_TRUE (kind().load (*q, renamed));
    EXPECT_EQ (kind().program (*q), -1);
    EXPECT_EQ (kind().name (*q), "Other");
    EXPECT_EQ (q->getCurrentProgram(), 0);
}

TEST_P (UserPresets, DeletingClearsOnlyTheNameOfTheLoadedUserPreset)
{
    auto p = kind().make();
    const auto a = kind().save (*p, "Alpha");
    const auto b = kind().save (*p, "Beta"); // now shown

    // Another preset: the shown name stays.
    EXPECT_TRUE (kind().erase (*p, a));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (kind().name (*p), "Beta");

    // A file that is already gone counts as deleted.
    EXPECT_TRUE (kind().erase (*p, a));

    // The shown one: its name empties, the sound stays.
    setPlain (*p, kind().knob, kind().knobValue);
    EXPECT_TRUE (kind().erase (*p, b));
    EXPECT_EQ (kind().name (*p), "");
    EXPECT_EQ (kind().program (*p), -1);
    EXPECT_FLOAT_EQ (plain (*p, kind().knob), kind().knobValue);

    // With a factory program shown, deleting a file of the program's name keeps it.
    p->setCurrentProgram (1);
    const auto programName = kind().name (*p);
    const auto sameName = writePreset (presetFile (programName), kind().root, "");
    EXPECT_TRUE (kind().erase (*p, sameName));
    EXPECT_EQ (kind().name (*p), programName);

    // Names compare exactly: deleting "beta" leaves a shown "Beta".
    kind().save (*p, "Beta");
    const auto lower = writePreset (presetFile ("beta"), kind().root, "");
    EXPECT_TRUE (kind().erase (*p, lower));
    EXPECT_EQ (kind().name (*p), "Beta");
}

TEST_P (UserPresets, DeletingIsRefusedOutsideTheFolder)
{
    auto p = kind().make();
    kind().save (*p, "Inside");
    const auto folder = kind().folder();
    const auto victim = temp / ("victim" + kind().extension);
    victim.replaceWithText ("keep");
    const auto outsideFolder = temp / "elsewhere";
    outsideFolder.createDirectory();
    const auto linkedVictim = outsideFolder.getChildFile ("linked" + kind().extension);
    linkedVictim.replaceWithText ("keep");
    ASSERT_TRUE (outsideFolder.createSymbolicLink (folder.getChildFile ("link"), true));
    const auto deep = writePreset (folder.getChildFile ("a/b/Deep" + kind().extension), kind().root, "");

    struct Case { juce::File file; bool deleted; };
    const Case cases[] = {
        { folder.getChildFile ("../../../../victim" + kind().extension), false },
        { victim, false },
        { folder.getChildFile ("link/linked" + kind().extension), false }, // a linked folder leads outside
        { folder, false },
        { folder.getChildFile ("a"), false }, // a folder is not a preset
        { juce::File(), false },
        { deep, true },                       // inside at any depth
        { presetFile ("Inside"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kind().erase (*p, c.file), c.deleted) << c.file.getFullPathName();
    EXPECT_EQ (victim.loadFileAsString(), "keep");
    EXPECT_EQ (linkedVictim.loadFileAsString(), "keep");
    EXPECT_FALSE (deep.exists());
}

TEST_P (UserPresets, NamesFromTheHostStateNeverBecomePaths)
{
    auto p = kind().make();
    kind().save (*p, "Kept");
    const auto victim = temp / ("victim" + kind().extension);

    for (const auto& hostile : { juce::String ("../../../../victim"), victim.getFullPathName().dropLastCharacters (kind().extension.length()),
                                 juce::String ("../victim") })
    {
        victim.replaceWithText ("keep");
        juce::MemoryBlock state;
        p->getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute (kind().stateNameKey, hostile);
        xml->setAttribute (kind().stateNameKey == "presetName" ? "program" : "program0", -1);
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        auto q = kind().make();
        q->setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = kind().name (*q);
        EXPECT_EQ (restored, kind().clean (hostile)) << hostile;
        EXPECT_FALSE (restored.containsChar ('/')) << hostile;

        // The editor's delete flow: the folder joined with the shown name.
        kind().erase (*q, kind().folder().getChildFile (restored + kind().extension));
        EXPECT_EQ (victim.loadFileAsString(), "keep") << hostile;
    }
    EXPECT_TRUE (presetFile ("Kept").existsAsFile());

    // Factory names and names this system writes come back unchanged.
    p->setCurrentProgram (3);
    const auto factory = kind().name (*p);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto q = kind().make();
    q->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (kind().name (*q), factory);
}

TEST_P (UserPresets, HostilePresetsAreRefusedOrClamped)
{
    const auto& k = kind();
    const auto knob = juce::String (k.attribute);
    struct Case { const char* what; juce::String text; bool loads; };
    const auto decl = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const Case cases[] = {
        { "truncated", decl + "<" + k.root + " name=\"x\" " + knob + "=\"5.0", false },
        { "unclosed", decl + "<" + k.root + " name=\"x\"><child>", false },
        { "not xml", "just some text", false },
        { "empty", "", false },
        { "wrong root", decl + "<SomethingElse " + knob + "=\"5.0\"/>", false },
        { "other kind", decl + "<" + juce::String (&k == &ampKind ? "FennockPreset" : "TovarinPreset") + " " + knob + "=\"5.0\"/>", false },
        { "huge attribute", decl + "<" + k.root + " name=\"" + juce::String::repeatedString ("A", 10 * 1024 * 1024) + "\"/>", false },
        { "nan", decl + "<" + k.root + " " + knob + "=\"nan\" tone=\"NaN\" reverb=\"-nan\" delay_mix=\"nan\"/>", true },
        { "infinite", decl + "<" + k.root + " " + knob + "=\"inf\" tone=\"-inf\" delay_mix=\"1e999\"/>", true },
        { "1e308", decl + "<" + k.root + " " + knob + "=\"1e308\" tone=\"-1e308\" reverb=\"1e39\" delay_mix=\"-1e308\"/>", true },
        { "deep", decl + "<" + k.root + ">" + juce::String::repeatedString ("<a>", 2000) + juce::String::repeatedString ("</a>", 2000) + "</" + k.root + ">", false },
        { "doctype", decl + "<!DOCTYPE x [<!ENTITY e \"nan\">]><" + k.root + " " + knob + "=\"&e;\"/>", false },
        { "root in capitals", decl + "<" + k.root.toUpperCase() + " " + knob + "=\"2.0\"/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = k.make();
        setPlain (*p, k.knob, k.knobValue);
        const auto file = temp / ("case" + k.extension);
        file.replaceWithText (c.text);
        EXPECT_EQ (k.load (*p, file), c.loads);
        for (auto* param : p->getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (32);
        if (! c.loads)
        {
            EXPECT_FLOAT_EQ (plain (*p, k.knob), k.knobValue);
            EXPECT_EQ (k.program (*p), 0);
        }
        EXPECT_TRUE (processesFinite (*p));
    }

    // A link to an endless device reports no size; it is read only up to the limit.
    {
        auto p = k.make();
        const auto zero = temp / ("zero" + k.extension);
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
        EXPECT_FALSE (k.load (*p, zero));
    }

    // What a non-finite number reads as: the amp's default program value, the pedal board's 0 (the
    // range's start), and 1e308 clamps to the end.
    auto p = k.make();
    const auto file = temp / ("numbers" + k.extension);
    writePreset (file, k.root, knob + "=\"nan\"");
    ASSERT_TRUE (k.load (*p, file));
    EXPECT_FLOAT_EQ (plain (*p, k.knob), &k == &ampKind ? 5.5f : 40.0f);
    writePreset (file, k.root, knob + "=\"1e308\"");
    ASSERT_TRUE (k.load (*p, file));
    EXPECT_FLOAT_EQ (plain (*p, k.knob), k.knobEnd);
}

// A pipe named as a preset blocked the reader on open for good; the editors list and read the folder on
// the message thread. What is not a regular file is neither listed nor read.
TEST_P (UserPresets, APipeOrAFolderNamedAsAPresetIsNeitherListedNorRead)
{
    const auto& k = kind();
    const auto folder = k.folder();
    ASSERT_TRUE (folder.createDirectory());
    writePreset (presetFile ("Plain"), k.root, juce::String (k.attribute) + "=\"2.0\"");
    ASSERT_EQ (::mkfifo (presetFile ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (presetFile ("Folder").createDirectory());
    ASSERT_TRUE (presetFile ("Pipe").createSymbolicLink (presetFile ("Link to pipe"), true));

    EXPECT_EQ (k.list(), juce::Array<juce::File> ({ presetFile ("Plain") }));
    auto p = k.make();
    for (const auto* name : { "Pipe", "Folder", "Link to pipe" })
        EXPECT_FALSE (k.load (*p, presetFile (name))) << name;
    EXPECT_TRUE (k.load (*p, presetFile ("Plain")));
}

TEST_P (UserPresets, SavingFailsWithoutChangingAnything)
{
    // Root may write anywhere: the obstacles are what lies in the way, not permissions.
    auto p = kind().make();
    const auto folder = kind().folder();

    // A folder with the preset's file name.
    ASSERT_NE (kind().save (*p, "Before"), juce::File());
    const auto blocked = folder.getChildFile ("Blocked" + kind().extension);
    blocked.createDirectory();
    blocked.getChildFile ("inside.txt").replaceWithText ("keep");
    EXPECT_EQ (kind().save (*p, "Blocked"), juce::File());
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (blocked.getChildFile ("inside.txt").loadFileAsString(), "keep");
    EXPECT_EQ (kind().name (*p), "Before");
    // An empty folder of that name is not replaced either.
    blocked.deleteRecursively();
    blocked.createDirectory();
    EXPECT_EQ (kind().save (*p, "Blocked"), juce::File());
    EXPECT_TRUE (blocked.isDirectory());

    // A regular file where the folder's parent should be.
    folder.getParentDirectory().deleteRecursively();
    folder.getParentDirectory().replaceWithText ("not a folder");
    auto q = kind().make();
    EXPECT_EQ (kind().save (*q, "Nowhere"), juce::File());
    EXPECT_EQ (folder.getParentDirectory().loadFileAsString(), "not a folder");
    EXPECT_EQ (kind().program (*q), 0);
    EXPECT_EQ (kind().name (*q), q->getProgramName (0));
}

// Saves in a child process whose file size limit is smaller than a preset; exits 0 when the save reported
// failure, 1 when it claimed success.
int saveInLimitedChild (const Kind& kind, rlim_t maxBytes, bool ignoreSignal)
{
    auto p = kind.make();
    setPlain (*p, kind.knob, kind.knobValue);
    const auto pid = ::fork();
    if (pid == 0)
    {
        if (ignoreSignal)
            std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { maxBytes, maxBytes };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const auto file = kind.save (*p, "Limited");
        ::_exit (file == juce::File() ? 0 : 1);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    return status;
}

TEST_P (UserPresets, ASaveCutShortKeepsTheOldPreset)
{
    auto p = kind().make();
    const auto file = kind().save (*p, "Limited");
    ASSERT_NE (file, juce::File());
    const auto before = file.loadFileAsString();

    // A write that comes back short, one refused outright, and a child killed in the middle of its save.
    struct Case { rlim_t maxBytes; bool ignoreSignal; bool killed; };
    for (const auto& c : { Case { 40, true, false }, Case { 0, true, false }, Case { 0, false, true } })
    {
        const auto status = saveInLimitedChild (kind(), c.maxBytes, c.ignoreSignal);
        if (c.killed)
            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;
        else
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "limit " << c.maxBytes << ": " << status;
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    // What a killed save leaves behind is never listed.
    EXPECT_EQ (kind().list().size(), 1);
}

INSTANTIATE_TEST_SUITE_P (BothKinds, UserPresets, ::testing::Values (std::string ("amp"), std::string ("pedals")),
                          [] (const auto& info) { return info.param; });

// Cases of one kind alone.
class KindPresets : public UserPresets
{
};

TEST_F (KindPresets, AmpFileBytesAndReadingRules)
{
    TovarinProcessor p;
    p.applySound (0, 2, 6.0f, 7.5f, 2.0f);
    const auto file = p.savePresetFile ("Jangle");
    ASSERT_NE (file, juce::File());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<TovarinPreset name=\"Jangle\" version=\"0.2.1\" instrument=\"Guitar\" model=\"Chime\"\r\n"
               "               gain=\"6.0\" tone=\"7.5\" reverb=\"2.0\"/>\r\n");

    // The bass writes "comp", never "reverb".
    p.applySound (1, 1, 3.0f, 5.0f, 4.5f);
    const auto bassFile = p.savePresetFile ("Deep");
    const auto bass = juce::parseXML (bassFile);
    ASSERT_NE (bass, nullptr);
    EXPECT_EQ (bass->getStringAttribute ("instrument"), "Bass");
    EXPECT_EQ (bass->getStringAttribute ("model"), "Studio");
    EXPECT_EQ (bass->getStringAttribute ("comp"), "4.5");
    EXPECT_FALSE (bass->hasAttribute ("reverb"));
    EXPECT_EQ (p.programIndex[1], -1);
    EXPECT_EQ (p.presetName[1], "Deep");
    EXPECT_EQ (p.programIndex[0], -1);  // the guitar's Jangle
    EXPECT_EQ (p.presetName[0], "Jangle");

    struct Case { const char* attributes; int instrument; int model; float gain, tone, amount; };
    const Case cases[] = {
        { "instrument=\"bass\" model=\"growl\" gain=\"1\" tone=\"2\" comp=\"3\"", 1, 2, 1.0f, 2.0f, 3.0f },
        { "instrument=\"BASS\" model=\"Chime\"", 1, 0, 4.0f, 4.5f, 3.5f },  // no such bass model: Vintage
        { "instrument=\"Guitar\" model=\"Chime\" gain=\"3\" tone=\"4\"", 0, 2, 3.0f, 4.0f, 1.5f }, // reverb missing
        { "model=\"modern\" reverb=\"12\" gain=\"-3\" tone=\"4.04\"", 0, 3, 0.0f, 4.0f, 10.0f }, // no instrument: guitar; clamped, snapped
        { "instrument=\"Ukulele\" gain=\"x\"", 0, 0, 0.0f, 6.0f, 1.5f }, // unreadable text reads as 0
        { "instrument=\"Bass\" gain=\"nan\" tone=\"inf\" comp=\"-nan\"", 1, 0, 4.0f, 4.5f, 3.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        TovarinProcessor q;
        q.applySound (c.instrument, 1, 9.0f, 9.0f, 9.0f);
        q.setInstrument (c.instrument != 1);
        ASSERT_TRUE (q.loadPresetFile (writePreset (temp / "c.tvpreset", "TovarinPreset", c.attributes)));
        const auto s = c.instrument == 1 ? "b_" : "g_";
        EXPECT_FLOAT_EQ (plain (q, "instrument"), (float) c.instrument);
        EXPECT_FLOAT_EQ (plain (q, (juce::String (s) + "model").toRawUTF8()), (float) c.model);
        EXPECT_FLOAT_EQ (plain (q, (juce::String (s) + "gain").toRawUTF8()), c.gain);
        EXPECT_FLOAT_EQ (plain (q, (juce::String (s) + "tone").toRawUTF8()), c.tone);
        EXPECT_FLOAT_EQ (plain (q, c.instrument == 1 ? "b_comp" : "g_reverb"), c.amount);
        EXPECT_EQ (q.programIndex[(size_t) c.instrument], -1);
        EXPECT_EQ (q.presetName[(size_t) c.instrument], "c");
        EXPECT_EQ (q.getCurrentProgram(), 0);
    }

    // Deleting the bass's preset empties the bass name; the guitar keeps an equal name while it shows a
    // factory program.
    TovarinProcessor r;
    r.applySound (1, 0, 4.0f, 4.0f, 4.0f);
    const auto shared = r.savePresetFile ("Shared");
    r.programIndex[0] = 2;
    r.presetName[0] = "Shared";
    EXPECT_TRUE (r.deletePresetFile (shared));
    EXPECT_EQ (r.presetName[1], "");
    EXPECT_EQ (r.presetName[0], "Shared");
}

TEST_F (KindPresets, PedalFileBytesAndReadingRules)
{
    FennockProcessor p;
    p.applyFactoryProgram (0);
    const auto file = p.savePresetFile ("Ambient");
    ASSERT_NE (file, juce::File());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<FennockPreset name=\"Ambient\" comp_on=\"1.0\" comp_sustain=\"5.0\" comp_level=\"0.0\"\r\n"
               "               drive_on=\"0.0\" drive_drive=\"4.0\" drive_tone=\"5.0\" drive_level=\"0.0\"\r\n"
               "               drive_mode=\"1.0\" chorus_on=\"1.0\" chorus_mode=\"1.0\" chorus_rate=\"0.6000000238418579\"\r\n"
               "               chorus_depth=\"4.0\" delay_on=\"1.0\" delay_sync=\"1.0\" delay_note=\"3.0\"\r\n"
               "               delay_time=\"380.0\" delay_mix=\"25.0\" delay_repeats=\"4.0\"/>\r\n");

    // A file lacking delay_mix keeps the mix; delay_time 5000 sets 1200 ms; unknown attributes, the name
    // included, are ignored; an unreadable number reads as 0 and is then brought into range.
    FennockProcessor q;
    q.setParameterValue ("delay_mix", 42.0f);
    const auto other = writePreset (temp / "o.fkpreset", "FennockPreset",
                                    "name=\"Ignored\" delay_time=\"5000\" comp_sustain=\"abc\" drive_mode=\"7\" "
                                    "chorus_rate=\"0.001\" unknown=\"3\" delay_on=\"0.4\"");
    ASSERT_TRUE (q.loadPresetFile (other));
    EXPECT_FLOAT_EQ (plain (q, "delay_mix"), 42.0f);
    EXPECT_FLOAT_EQ (plain (q, "delay_time"), 1200.0f);
    EXPECT_FLOAT_EQ (plain (q, "comp_sustain"), 0.0f);
    EXPECT_FLOAT_EQ (plain (q, "drive_mode"), 2.0f);
    EXPECT_FLOAT_EQ (plain (q, "chorus_rate"), 0.1f);
    EXPECT_FLOAT_EQ (plain (q, "delay_on"), 0.0f);
    EXPECT_EQ (q.getPresetName(), "o");
    EXPECT_EQ (q.getProgramIndex(), -1);
}
} // namespace
