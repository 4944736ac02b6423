/*
 * Lays down by hand the binary contract between the binding and a host: result codes, interface
 * ids, constants, plain structs passed by pointer or reference, and abstract classes whose method
 * order fixes the vtable slots. Objects are found through queryInterface with a Uid and live by
 * addRef and release. For a block, ProcessData gathers the audio buffers, parameter queues and
 * event lists that IAudioProcessor::process works on. The static_asserts at the end pin sizes and
 * offsets, so a moved field stops the build; the order of the virtual methods has no such check.
 */
#pragma once
// Our declarations of the VST3 interfaces the binding implements or calls,
// for Linux x86-64: Itanium vtables (one pointer per interface, methods in
// declaration order, no virtual destructor), natural alignment, UIDs stored
// as four big-endian words.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorium::fw::vst3 {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
using FIDString = const char*;
using TUID = char[16];
using String128 = char16_t[128];

// Success is 0, so a bare `if (result)` is true on failure. kResultOk and kResultTrue are one
// value; kResultFalse is a plain "no", and a test against kResultOk treats it as a failure.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A 16-byte id kept as raw bytes, so that it can be compared with, and copied into, a host's TUID
// directly.
struct Uid {
    std::array<std::uint8_t, 16> bytes;
    // Shifting takes the high byte of each word first, whatever the machine's byte order:
    // 0x7A4D811C is stored as 7A 4D 81 1C.
    constexpr Uid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) : bytes{} {
        const std::uint32_t w[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(w[i] >> (24 - 8 * k));
    }
    // A null id matches nothing. Any other pointer must have 16 readable bytes behind it; ids may
    // contain zero bytes, so string functions would not do.
    bool matches(const void* tuid) const noexcept { return tuid && std::memcmp(bytes.data(), tuid, 16) == 0; }
};

// The words go through Uid's constructor; one changed digit makes queryInterface miss the
// interface without any error at build time.
inline constexpr Uid IID_FUnknown{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
inline constexpr Uid IID_IPluginFactory{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
inline constexpr Uid IID_IPluginFactory2{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
inline constexpr Uid IID_IPluginFactory3{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
inline constexpr Uid IID_IPluginBase{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
inline constexpr Uid IID_IComponent{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
inline constexpr Uid IID_IAudioProcessor{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
inline constexpr Uid IID_IEditController{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
inline constexpr Uid IID_IMidiMapping{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
inline constexpr Uid IID_IProcessContextRequirements{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
inline constexpr Uid IID_IComponentHandler{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
inline constexpr Uid IID_IPlugView{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
inline constexpr Uid IID_IPlugFrame{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
inline constexpr Uid IID_IRunLoop{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
inline constexpr Uid IID_ITimerHandler{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
inline constexpr Uid IID_IEventHandler{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
inline constexpr Uid IID_IPlugViewContentScaleSupport{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};

// ---- enums
enum : std::int32_t { kAudio = 0, kEvent = 1 };
// These enums are unscoped and start at 0, so kAudio, kInput, kMain and kSample32 are equal as
// numbers. Swapped arguments compile: the order (type, dir, index) must be kept by hand.
enum : std::int32_t { kInput = 0, kOutput = 1 };
enum : std::int32_t { kMain = 0, kAux = 1 };
inline constexpr std::uint32_t kDefaultActive = 1;
// An arrangement is a set of speaker bits, not a channel count: kMono sets one bit and kStereo
// two. Two different pairs of speakers therefore differ although both have two channels.
inline constexpr SpeakerArrangement kMono = 0x80000;
inline constexpr SpeakerArrangement kStereo = 0x3;
enum : std::int32_t { kSample32 = 0, kSample64 = 1 };
inline constexpr std::uint32_t kNoTail = 0;
// The largest 32-bit value, which stands for a tail without end rather than for a number of
// samples.
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;
// The next three are bits of ParameterInfo::flags.
inline constexpr std::int32_t kCanAutomate = 1 << 0;
inline constexpr std::int32_t kIsReadOnly = 1 << 1;
inline constexpr std::int32_t kIsHidden = 1 << 4;
// A bit for IComponentHandler::restartComponent. It has the same integer type as the parameter
// flags above, but must not be mixed with them.
inline constexpr std::int32_t kParamValuesChanged = 1 << 2;
// This and the two Valid bits are read from ProcessContext::state. The Valid bits tell whether the
// field they belong to was filled in.
inline constexpr std::uint32_t kPlaying = 1u << 1;
inline constexpr std::uint32_t kProjectTimeMusicValid = 1u << 9;
inline constexpr std::uint32_t kTempoValid = 1u << 10;
// The kNeed bits are numbered apart from the state bits: 1 << 10 is kTempoValid in a state, but
// kNeedTransportState in the result of getProcessContextRequirements.
inline constexpr std::uint32_t kNeedProjectTimeMusic = 1u << 2;
inline constexpr std::uint32_t kNeedTempo = 1u << 6;
inline constexpr std::uint32_t kNeedTransportState = 1u << 10;
inline constexpr std::int32_t kUnicode = 1 << 4;
inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
// Controller numbers run on past MIDI's 0 to 127, so a table with a place for each one needs
// kCountCtrlNumber = 130 entries per channel.
inline constexpr std::int16_t kAfterTouch = 128;
inline constexpr std::int16_t kPitchBend = 129;
inline constexpr std::int16_t kCountCtrlNumber = 130;
// The same number as kCountCtrlNumber, so it lies just outside such a table. It is meant for
// LegacyMIDICCOutEvent::controlNumber.
inline constexpr std::uint8_t kCtrlProgramChange = 130;
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kEditorViewName = "editor";

// The key codes and modifier bits of IPlugView::onKeyDown and onKeyUp.
enum : std::int16_t {
    // The codes count up from 1 in this order, which makes KEY_HOME 10 and KEY_LEFT 11. A name
    // inserted here would shift the codes after it.
    KEY_BACK = 1, KEY_TAB, KEY_CLEAR, KEY_RETURN, KEY_PAUSE, KEY_ESCAPE, KEY_SPACE, KEY_NEXT, KEY_END, KEY_HOME,
    KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN, KEY_PAGEUP, KEY_PAGEDOWN,
    KEY_SELECT, KEY_PRINT, KEY_ENTER, KEY_SNAPSHOT, KEY_INSERT, KEY_DELETE, KEY_HELP,
    // Only the ends of the range are named: KEY_NUMPAD0 is 24, KEY_NUMPAD9 is 33, and counting
    // goes on with KEY_MULTIPLY at 34.
    KEY_NUMPAD0, KEY_NUMPAD9 = KEY_NUMPAD0 + 9,
    KEY_MULTIPLY, KEY_ADD, KEY_SEPARATOR, KEY_SUBTRACT, KEY_DECIMAL, KEY_DIVIDE,
    // KEY_F1 is 40 and KEY_F12 is 51; the keys between are KEY_F1 plus an offset.
    KEY_F1, KEY_F12 = KEY_F1 + 11,
};
inline constexpr std::int16_t kShiftKey = 1 << 0;
inline constexpr std::int16_t kAlternateKey = 1 << 1;
inline constexpr std::int16_t kCommandKey = 1 << 2;  // Ctrl outside macOS
inline constexpr std::int16_t kControlKey = 1 << 3;

// ---- structs
struct PFactoryInfo {
    // The texts lie inside the struct, so a writer must cut them to fit. They fill 64 + 256 + 128
    // = 448 bytes, which is where flags begins.
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};
struct PClassInfo {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};
// Begins with the fields of PClassInfo in the same order; classFlags follows at 116, the size of
// the shorter form.
struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
// Only name, vendor, version and sdkVersion are UTF-16. category and subCategories stay 8-bit, and
// the wide name moves classFlags to 16 + 4 + 32 + 128 = 180.
struct PClassInfoW {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char16_t name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

// name takes 256 bytes, twice its unit count, so busType lies at 12 + 256 = 268.
struct BusInfo {
    std::int32_t mediaType;
    std::int32_t direction;
    std::int32_t channelCount;
    String128 name;
    std::int32_t busType;
    std::uint32_t flags;
};
struct RoutingInfo {
    std::int32_t mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};
// The three texts take 768 bytes after the id. That puts stepCount at 772 and the double at 776, a
// multiple of 8, without a gap. A stepCount of 0 means a continuous parameter.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    std::int32_t unitId;
    std::int32_t flags;
};
// Three 32-bit fields end at 12; four bytes of padding bring sampleRate to 16.
struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    double sampleRate;
};
// Bit c of silenceFlags stands for channel c. Nothing in the struct tells which union member is in
// use: that follows from symbolicSampleSize in ProcessData.
struct AudioBusBuffers {
    std::int32_t numChannels;
    std::uint64_t silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
// One snapshot of the transport per block. Check the bits in state before reading a field they
// cover; `rest` is kept so that the size stays 112 bytes.
struct ProcessContext {
    std::uint32_t state;
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    std::int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::uint8_t rest[24];  // chord, SMPTE and clock fields, unused here
};

struct NoteOnEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float tuning;
    float velocity;
    std::int32_t length;
    std::int32_t noteId;
};
// The order differs from NoteOnEvent, where tuning comes before velocity. An initializer list
// copied from one to the other would compile with its numbers in the wrong fields.
struct NoteOffEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float velocity;
    std::int32_t noteId;
    float tuning;
};
struct PolyPressureEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float pressure;
    std::int32_t noteId;
};
// The event holds a pointer, not the bytes, so copying an Event does not copy its data.
struct DataEvent {
    std::uint32_t size;
    std::uint32_t type;
    const std::uint8_t* bytes;
};
// There is no channel or pitch here: noteId alone tells which note is meant.
struct NoteExpressionValueEvent {
    std::uint32_t typeId;
    std::int32_t noteId;
    double value;
};
// The values are signed bytes though MIDI data is 0 to 127, so a reader has to deal with negative
// ones. Pitch bend puts its low seven bits in value and its high seven in value2.
struct LegacyMIDICCOutEvent {
    std::uint8_t controlNumber;
    std::int8_t channel;
    std::int8_t value;
    std::int8_t value2;
};
// Event::type holds one of these and decides which union member may be read.
enum : std::uint16_t {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kLegacyMIDICCOutEvent = 65535,
};
// The ids run from 0 to 5 without a gap, so they can index a table once checked against
// kBrightnessTypeID.
enum : std::uint32_t {
    kVolumeTypeID = 0,
    kPanTypeID = 1,
    kTuningTypeID = 2,
    kVibratoTypeID = 3,
    kExpressionTypeID = 4,
    kBrightnessTypeID = 5,
};
// The fields before the union end at 20, and the pointer and double inside it need 8-byte
// alignment, so it starts at 24. `space` holds it at 24 bytes, for 48 in all.
struct Event {
    std::int32_t busIndex;
    std::int32_t sampleOffset;
    double ppqPosition;
    std::uint16_t flags;
    std::uint16_t type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        LegacyMIDICCOutEvent midiCCOut;
        std::uint8_t space[24];
    };
};

// ---- interfaces
class FUnknown {
public:
    // These three methods take the first vtable slots of each interface below. An object handed
    // out through obj carries a reference that the caller must release.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    // The object may be gone when this returns. There is no virtual destructor, so an interface
    // pointer must not be deleted.
    virtual std::uint32_t release() = 0;
};

// A call may move fewer bytes than asked for, so callers have to go by the reported count and
// loop.
class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) = 0;
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    // cid and iid have a string type but point to 16 raw id bytes without a terminator.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
// Newer factory forms add methods behind the inherited ones, so one object can serve the older
// interfaces with the same pointer.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};
class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
    virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
    virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// The points of one parameter within a block: sample offsets with normalized values.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual std::int32_t getPointCount() = 0;
    virtual tresult getPoint(std::int32_t index, std::int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(std::int32_t sampleOffset, ParamValue value, std::int32_t& index) = 0;
};
class IParameterChanges : public FUnknown {
public:
    virtual std::int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, std::int32_t& index) = 0;
};
class IEventList : public FUnknown {
public:
    virtual std::int32_t getEventCount() = 0;
    virtual tresult getEvent(std::int32_t index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// Five 32-bit fields end at 20, and padding brings the first pointer to 24. The lists and the
// context are pointers that can be null.
struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                                       std::int32_t numOuts) = 0;
    virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual std::uint32_t getTailSamples() = 0;
};

// An edit by the user is bracketed: beginEdit, then performEdit for each value, then endEdit, with
// the same id.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(std::int32_t flags) = 0;
};

struct ViewRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Needed because IPlugView and IPlugFrame name each other in their signatures.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult setContentScaleFactor(float factor) = 0;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(int fd) = 0;
};

// The host's side of the editor's event loop: it calls back the ITimerHandler and IEventHandler
// objects registered here, which should be unregistered before they go away.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

// setState and getState have the same signatures as in IComponent. A class that inherits both
// interfaces directly would answer both with one override.
class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(std::int32_t paramIndex, ParameterInfo& info) = 0;
    // As a parameter, String128 is just a pointer: the 128 units are an agreement the callee
    // cannot check.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16_t* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel,
                                                std::int16_t midiControllerNumber, ParamID& id) = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual std::uint32_t getProcessContextRequirements() = 0;
};

// These fail the build when a field is added, reordered or retyped so that a checked size or
// offset moves. Two neighbours of the same size can still be swapped unnoticed unless one has its
// own offset check.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numSamples) == 8 &&
              offsetof(ProcessData, numInputs) == 12 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, tempo) == 72);
static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 && offsetof(Event, flags) == 16 &&
              offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, velocity) == 8);
static_assert(sizeof(NoteOffEvent) == 16 && sizeof(PolyPressureEvent) == 12 && sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ViewRect) == 16);

}  // namespace vantorium::fw::vst3
