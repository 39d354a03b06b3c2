// The request catalogue of the frame builder. Parameter records are shared by the operations
// that take the same parameter; every text here is shown to the user exactly as written.
#include "protocol/dav_catalog.h"

#include <algorithm>

namespace quorl {

namespace {

// One command code often serves both reading and writing, and then the flag alone tells the two
// apart, as in the first two relay entries. Swapping these names in an entry turns a read into a
// write.
constexpr std::uint8_t kGet = DavFlag::get;
constexpr std::uint8_t kSet = DavFlag::set;

// ---- Parameter records ----

constexpr DavChoice kRelayActionChoices[] = {
    {1, "Включить"},
    {0, "Выключить"},
    {2, "Инвертировать"}};
// The order here is the display order, with the "on" entry first. What goes on the wire is the
// number in each pair, so entries can be reordered without changing any frame.
constexpr DavChoice kOnOffChoices[] = {
    {1, "Включить"},
    {0, "Выключить"}};
// Here 1 selects the discrete mode and 0 the normal, adjustable one, so the numbers do not mean
// "on" and "off" for the load itself.
constexpr DavChoice kDiscreteModeChoices[] = {
    {0, "Обычный, регулируемый"},
    {1, "Дискретный, сразу на максимум"}};
// The numbers match those of kOnOffChoices and only the wording differs, because the subject is
// event reporting and not the state of an output.
constexpr DavChoice kEventsChoices[] = {
    {1, "Включены"},
    {0, "Выключены"}};
// The values combine like bits: 1 is the rising edge, 2 the falling edge, and 3 = 1 + 2 counts
// both. They are listed with the fullest option first, so the position in the list must not be
// used as the value.
constexpr DavChoice kCountEdgesChoices[] = {
    {3, "Фронт и спад"},
    {1, "Только фронт"},
    {2, "Только спад"},
    {0, "Не считать"}};

// The user sees relays 1 to 22 and the wire carries 0 to 21, so relay 22 is sent as 15 hex. A
// typed 0 is refused by accepts(), which checks the number before the subtraction. These records
// have static storage, which matters because the operations keep references to them and not
// copies.
constexpr DavField kRelay{  // record 1
    .label = "Реле",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 22,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// Only 0, 1 and 2 are accepted, since accepts() looks a choice up in its list and ignores the 0 to
// 255 range given here. A fresh form starts with "switch on".
constexpr DavField kRelayAction{  // record 2
    .label = "Действие",
    .kind = DavFieldKind::choice,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 1,
    .choices = kRelayActionChoices};
// Counted in steps of 100 ms and sent as two bytes, high byte first: 20 means two seconds and goes
// out as 00 14. The upper bound is the largest two-byte number, which makes 6553.5 seconds, or
// about 109 minutes. Zero is a valid entry with its own meaning, not a missing value.
constexpr DavField kRelayPulse{  // record 3
    .label = "Импульс, ×100 мс",
    .kind = DavFieldKind::number,
    .size = 2,
    .min = 0,
    .max = 65535,
    .initial = 0,
    .hint = "0 — навсегда. Иначе ПЛК сам вернёт реле через это время: 20 — две секунды."};
// Shared by the TRIAC dimmer, the PWM outputs and the button bindings to either of them. A change
// to its range therefore reaches all these forms at once; if the two kinds of output ever differ
// in channel count, they need separate records. Channels 1 to 5 travel as 0 to 4.
constexpr DavField kChannel{  // record 4
    .label = "Канал",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 5,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// Used for dimmer and PWM channels, DALI lamps and groups, and rules. A fresh form starts at "on",
// so sending it untouched switches the target on or enables the rule.
constexpr DavField kOnOff{  // record 5
    .label = "Состояние",
    .kind = DavFieldKind::choice,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 1,
    .choices = kOnOffChoices};
// A percentage, sent unscaled: 50 goes out as 32 hex. The bounds are the widest possible ones.
// According to the operation's note the controller also applies the channel's own limits, which
// this form does not know, so a value accepted here can still be answered with an error.
constexpr DavField kDimmerLevel{  // record 6
    .label = "Яркость, %",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 100,
    .initial = 50};
// Its range ends at 50 where kDimmerMax begins at 51. Fields are checked one at a time, and the
// split guarantees that the minimum stays below the maximum without a check across both. Widening
// either range would lose that guarantee.
constexpr DavField kDimmerMin{  // record 7
    .label = "Минимум, %",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 50,
    .initial = 10};
// The upper half of the pair with kDimmerMin. With both fresh values, 10 and 90, the data for
// channel 1 is 00 0A 5A.
constexpr DavField kDimmerMax{  // record 8
    .label = "Максимум, %",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 51,
    .max = 100,
    .initial = 90};
// One byte in steps of 100 ms, so the longest ramp is 25.5 seconds. It is kept apart from kPwmRamp
// because the starting value and the hint differ: 30 steps here against 10 there.
constexpr DavField kDimmerRamp{  // record 9
    .label = "Время, ×100 мс",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 30,
    .hint = "30 — три секунды. По умолчанию так и есть."};
// Shared by the dimmer and the PWM operation that set this mode. The fresh form preselects the
// discrete mode, so a user who wants the adjustable mode back has to pick it.
constexpr DavField kDiscreteMode{  // record 10
    .label = "Режим",
    .kind = DavFieldKind::choice,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 1,
    .choices = kDiscreteModeChoices};
// The full byte range, not a percentage: 128 is about half and goes out as 80 hex. Reusing
// kDimmerLevel here would cap the output at 100 of 255, roughly 39 %.
constexpr DavField kPwmLevel{  // record 11
    .label = "Яркость",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 128};
// Ranges for PWM limits split between 127 and 128, so any accepted minimum is below any accepted
// maximum. The operation's note gives the same two bounds as the ones the firmware enforces, so
// the form refuses such values before a frame is built.
constexpr DavField kPwmMin{  // record 12
    .label = "Минимум",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 127,
    .initial = 0};
// Starts at 255 and its partner at 0, so the untouched form for channel 1 sends 00 00 FF, the
// whole scale.
constexpr DavField kPwmMax{  // record 13
    .label = "Максимум",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 128,
    .max = 255,
    .initial = 255};
// Steps of 100 ms in one byte: 10 is one second and 255 is 25.5 seconds. Zero is allowed and, as
// the hint tells the user, turns the ramp off.
constexpr DavField kPwmRamp{  // record 14
    .label = "Время, ×100 мс",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 10,
    .hint = "10 — одна секунда, по умолчанию. 0 — без плавности."};
// The user reads "16" while the byte sent is 15 (0F), already counted from zero. That is why
// zeroBased stays off: davEncodeValues applies it to fixed fields too and would send 14. For a
// fixed field the number sent comes from `initial`, while the text is only for display and must be
// kept in step by hand.
constexpr DavField kDaliBusInput{  // record 15
    .label = "Вход",
    .kind = DavFieldKind::fixed,
    .size = 1,
    .min = 15,
    .max = 15,
    .initial = 15,
    .fixedText = "16 — линия RX шины"};
// Shared by the DALI bus, the analog inputs and the sensor operations. Being preselected as 1, it
// makes a fresh form turn event reporting on along with the mode.
constexpr DavField kEvents{  // record 16
    .label = "События",
    .kind = DavFieldKind::choice,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 1,
    .choices = kEventsChoices};
// Lamps 1 to 64 are sent as 0 to 63, so lamp 10 goes out as 09. The same record serves as the
// first parameter in the lamp operations and as the third in the button binding; its position in
// the frame comes from the operation's field list.
constexpr DavField kLamp{  // record 17
    .label = "Светильник",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 64,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// The top value is 254, not 255, although the field fills one byte; 255 is refused. Starting at
// 254 makes the untouched form ask for full brightness.
constexpr DavField kLampLevel{  // record 18
    .label = "Яркость",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 254,
    .initial = 254};
// Groups 1 to 16 are sent as 0 to 15. When a lamp is added to or removed from a group this follows
// kLamp, so lamp 10 and group 3 give 09 02; swapping the two in the field list would address
// another lamp without any error here.
constexpr DavField kGroup{  // record 19
    .label = "Группа",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 16,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// Same scale as kLampLevel but starting at the middle, 128, which is why the group has a record of
// its own.
constexpr DavField kGroupLevel{  // record 20
    .label = "Яркость",
    .kind = DavFieldKind::level,
    .size = 1,
    .min = 0,
    .max = 254,
    .initial = 128};
// Covers the full span of inputs, 1 to 35, sent as 0 to 34. Operations that work on part of that
// span take kAnalogInput or kSensorInput instead, so that a wrong number is stopped in the form.
constexpr DavField kInput{  // record 21
    .label = "Вход",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 35,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// Whole seconds in one byte, so 255 seconds, a little over four minutes, is the longest period.
// Zero is a real setting and means that no periodic report is sent.
constexpr DavField kReportPeriod{  // record 22
    .label = "Период, с",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 0,
    .hint = "принудительная отсылка состояния; 0 — только по событию"};
// Starts at 3, both edges, so a full press and release of a contact counts as two. Choose 1 or 2
// to count it once.
constexpr DavField kCountEdges{  // record 23
    .label = "Считать импульсы",
    .kind = DavFieldKind::choice,
    .size = 1,
    .min = 0,
    .max = 255,
    .initial = 3,
    .choices = kCountEdgesChoices};
// Milliseconds, unlike the 100 ms steps of the ramps and the relay pulse. Two bytes are needed
// because the range passes 255; the starting value 100 goes out as 00 64.
constexpr DavField kDebounce{  // record 24
    .label = "Антидребезг, мс",
    .kind = DavFieldKind::number,
    .size = 2,
    .min = 0,
    .max = 65535,
    .initial = 100,
    .hint = "для кнопок 20–50"};
// Last of the five parameters that set up a discrete input. Input 7 with the other fields
// untouched gives 06 00 03 00 64 00 00, seven bytes: three single ones, then two bytes each for
// debounce and threshold.
constexpr DavField kPressThreshold{  // record 25
    .label = "Порог нажатия, мс",
    .kind = DavFieldKind::number,
    .size = 2,
    .min = 0,
    .max = 65535,
    .initial = 0,
    .hint = "0 — событие на каждое изменение. Больше нуля — счёт кликов и длительности удержания"};
// Four bytes on the wire although the form stops at 999999, which is 00 0F 42 3F. The limit
// belongs to the form and not to the frame, so raising max needs no change of size as long as the
// value fits the int that holds it.
constexpr DavField kCounterValue{  // record 26
    .label = "Значение",
    .kind = DavFieldKind::number,
    .size = 4,
    .min = 0,
    .max = 999999,
    .initial = 0,
    .hint = "в этом окне — до 999 999"};
// Input numbers stay those of the whole controller: 23 to 25 are sent as 22 to 24 (16 to 18 hex),
// not as 0 to 2. A fresh form has to start at 23, because 1 lies outside the range.
constexpr DavField kAnalogInput{  // record 27
    .label = "Вход",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 23,
    .max = 25,
    .initial = 23,
    .zeroBased = true,
    .picker = true,
    .hint = "аналоговые — только входы 23, 24 и 25"};
// Shared by the DS18B20, DHT and iButton reader operations. Inputs 1 to 11 go out as 0 to 10. For
// teaching a key use kReaderInput, which covers the same inputs but sends the number unchanged.
constexpr DavField kSensorInput{  // record 28
    .label = "Вход",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 11,
    .initial = 1,
    .zeroBased = true,
    .picker = true,
    .hint = "датчики — только на входах 1–11"};
// Two bytes because the period can reach an hour: 3600 is 0E 10. Unlike kReportPeriod it has no
// zero setting, and accepts() refuses 0.
constexpr DavField kPollPeriod{  // record 29
    .label = "Период, с",
    .kind = DavFieldKind::number,
    .size = 2,
    .min = 1,
    .max = 3600,
    .initial = 5,
    .hint = "от 1 до 3600, по умолчанию 5"};
// The four target records tell apart the binding operations, which share one command and flag. The
// byte sits between the input and the number of the target: input 3 bound to dimmer channel 2 is
// 02 00 01.
constexpr DavField kTargetDimmer{  // record 30
    .label = "Объект",
    .kind = DavFieldKind::fixed,
    .size = 1,
    .min = 0,
    .max = 0,
    .initial = 0,
    .fixedText = "диммер TRIAC"};
// Takes the same kChannel as the dimmer target, so this one byte decides which output is bound:
// input 3 to PWM channel 2 is 02 01 01, against 02 00 01 for the dimmer.
constexpr DavField kTargetPwm{  // record 31
    .label = "Объект",
    .kind = DavFieldKind::fixed,
    .size = 1,
    .min = 1,
    .max = 1,
    .initial = 1,
    .fixedText = "ШИМ"};
// Must be paired with kLamp, whose range fits this target. Input 3 bound to lamp 10 gives 02 02
// 09.
constexpr DavField kTargetDaliLamp{  // record 32
    .label = "Объект",
    .kind = DavFieldKind::fixed,
    .size = 1,
    .min = 2,
    .max = 2,
    .initial = 2,
    .fixedText = "светильник DALI"};
// Must be paired with kGroup: input 3 bound to group 16 gives 02 03 0F. A record with another
// range would let through numbers that are not groups.
constexpr DavField kTargetDaliGroup{  // record 33
    .label = "Объект",
    .kind = DavFieldKind::fixed,
    .size = 1,
    .min = 3,
    .max = 3,
    .initial = 3,
    .fixedText = "группа DALI"};
// Looks like kSensorInput but leaves zeroBased off, so input 3 is sent as 03 and not as 02.
// Merging the two records would move the learning operation to a neighbouring input.
constexpr DavField kReaderInput{  // record 34
    .label = "Вход",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 11,
    .initial = 1,
    .picker = true};
// Sent as typed, 1 to 10, like the reader input it is combined with. Reader input 3 and slot 2
// give 03 02, with no subtraction in either byte.
constexpr DavField kKeySlot{  // record 35
    .label = "Слот",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 10,
    .initial = 1,
    .picker = true};
// Unlike the key slots, rule slots are counted from zero on the wire: slot 1 is sent as 00 and
// slot 100 as 63 hex. Check zeroBased for each kind of slot instead of copying one record to make
// another.
constexpr DavField kRuleSlot{  // record 36
    .label = "Слот",
    .kind = DavFieldKind::number,
    .size = 1,
    .min = 1,
    .max = 100,
    .initial = 1,
    .zeroBased = true,
    .picker = true};
// Starts at 1 because zero has a meaning of its own: the note on the reading operation takes it as
// a sign that the controller restarted. Zero is still accepted, but writing it would make that
// sign useless.
constexpr DavField kConfigId{  // record 37
    .label = "Значение",
    .kind = DavFieldKind::number,
    .size = 2,
    .min = 0,
    .max = 65535,
    .initial = 1};
// The word comes from a shared constant for both the bounds and the value, so they cannot drift
// apart. As a fixed field it is filled in by davFormValues without reading any text, and the user
// sees it but cannot change it. It takes two bytes, high byte first.
constexpr DavField kEraseGuard{  // record 38
    .label = "Защитное слово",
    .kind = DavFieldKind::fixed,
    .size = 2,
    .min = kDavEraseGuardWord,
    .max = kDavEraseGuardWord,
    .initial = kDavEraseGuardWord,
    .fixedText = kEraseGuardText};


// ---- Groups, in catalogue order ----

constexpr std::string_view kGroupRelays = "Реле";
// A group name is both the heading and the key: inGroup compares the text itself. Two groups given
// the same text would merge into one, and a caller that keeps its own copy of a name must follow
// any rewording.
constexpr std::string_view kGroupDimmer = "Диммер TRIAC";
// Several titles here repeat those of the dimmer group word for word, for example the one for
// brightness. A title alone therefore does not identify an operation; group and title are needed
// together.
constexpr std::string_view kGroupPwm = "ШИМ";
// Reads in this group come from two sources. Some return what the controller holds in memory and
// others question the lamps over the bus, as their notes say. A GET is not always free of effects
// either: counting the lamps leaves the lights off, which is why that read carries a warning.
constexpr std::string_view kGroupDali = "DALI";
// Mixes operations for any input with ones for the analog inputs alone. The choice between kInput
// and kAnalogInput in the field list is what keeps a voltage request away from a discrete input.
constexpr std::string_view kGroupInputs = "Входы";
// The operations here that take an events choice also put the input into the sensor's mode, so
// reading a value normally comes after one of them.
constexpr std::string_view kGroupSensors = "Датчики";
// Holds four entries with the same command and flag, one per kind of target. Code that looks an
// operation up by command and flag would find the first of them, so the target byte has to be
// compared as well.
constexpr std::string_view kGroupButtons = "Кнопка → свет";
// Uses two input records with different counting. Setting up and reading the reader take
// kSensorInput, and teaching a key takes kReaderInput.
constexpr std::string_view kGroupIButton = "iButton";
// These entries read a rule or switch rules on and off; none of them writes a rule's content. Per
// its note a written rule starts disabled, so enabling it is a step of its own.
constexpr std::string_view kGroupRules = "Зависимости";
// Many entries here have no parameters, so their frames carry the command byte alone and a length
// of 1. Commands that restart the controller or erase its settings sit beside harmless reads, and
// the warning text is what sets them apart.
constexpr std::string_view kGroupSystem = "Система";

// The order of entries is the order in which they and their groups are shown. The order inside
// `fields` is the order of bytes on the wire and also the index that ties a form's texts and
// choices to their fields, so moving a field changes the frame. An entry without `fields` sends no
// data. Because the lists hold references, an edit to a parameter record reaches every entry that
// names it.
std::vector<DavOperation> makeOperations() {
  return {
      // Реле
      {  // 1
       .group = kGroupRelays,
       .title = "Переключить (в том числе импульсом)",
       .command = DavCommand::relay,
       .flag = kSet,
       .fields = {kRelay, kRelayAction, kRelayPulse},
       .note = "Обычная команда с нулевым импульсом отменяет уже идущий импульс. По таймеру ПЛК делает инверсию, а не возврат к прежнему состоянию.",
       .warning = "Переключает настоящую нагрузку."},
      {  // 2
       .group = kGroupRelays,
       .title = "Прочитать состояние",
       .command = DavCommand::relay,
       .flag = kGet,
       .fields = {kRelay}},
      {  // 3
       .group = kGroupRelays,
       .title = "Прочитать все 22 одним пакетом",
       .command = DavCommand::relayReadAll,
       .flag = kGet,
       .note = "Правильный способ синхронизации при старте: 22 состояния за один запрос вместо 22 отдельных."},
      {  // 4
       .group = kGroupRelays,
       .title = "Тест: прогнать все реле по очереди",
       .command = DavCommand::relayTest,
       .flag = kSet,
       .warning = "Физически щёлкает всеми 22 реле. Только пусконаладка."},
      // Диммер TRIAC
      {  // 5
       .group = kGroupDimmer,
       .title = "Канал включить / выключить",
       .command = DavCommand::dimmerEnable,
       .flag = kSet,
       .fields = {kChannel, kOnOff},
       .note = "Включение и выключение плавные, за время из команды 0x35. Включает на последнюю запомненную яркость."},
      {  // 6
       .group = kGroupDimmer,
       .title = "Яркость",
       .command = DavCommand::dimmerLevel,
       .flag = kSet,
       .fields = {kChannel, kDimmerLevel},
       .note = "Значение обязано попадать в границы из команды 0x32, иначе ПЛК ответит ошибкой 0x03 — он не обрезает, а отвергает. Канал эта команда не включает: сначала яркость, потом 0x33."},
      {  // 7
       .group = kGroupDimmer,
       .title = "Границы яркости",
       .command = DavCommand::dimmerMinMax,
       .flag = kSet,
       .fields = {kChannel, kDimmerMin, kDimmerMax},
       .note = "Минимум — порог, ниже которого лампа уже не горит."},
      {  // 8
       .group = kGroupDimmer,
       .title = "Время плавного разгорания",
       .command = DavCommand::dimmerUptime,
       .flag = kSet,
       .fields = {kChannel, kDimmerRamp}},
      {  // 9
       .group = kGroupDimmer,
       .title = "Дискретный режим канала",
       .command = DavCommand::dimmerDiscret,
       .flag = kSet,
       .fields = {kChannel, kDiscreteMode},
       .note = "Для нагрузок, которые нельзя диммировать. Плавность включения сохраняется — канал просто выходит сразу на максимум."},
      {  // 10
       .group = kGroupDimmer,
       .title = "Прочитать состояние канала",
       .command = DavCommand::dimmerEnable,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 11
       .group = kGroupDimmer,
       .title = "Прочитать яркость",
       .command = DavCommand::dimmerLevel,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 12
       .group = kGroupDimmer,
       .title = "Прочитать границы",
       .command = DavCommand::dimmerMinMax,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 13
       .group = kGroupDimmer,
       .title = "Прочитать время разгорания",
       .command = DavCommand::dimmerUptime,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 14
       .group = kGroupDimmer,
       .title = "Прочитать дискретный режим",
       .command = DavCommand::dimmerDiscret,
       .flag = kGet,
       .fields = {kChannel}},
      // ШИМ
      {  // 15
       .group = kGroupPwm,
       .title = "Канал включить / выключить",
       .command = DavCommand::pwmEnable,
       .flag = kSet,
       .fields = {kChannel, kOnOff},
       .note = "Включение идёт через разгорание за время из команды 0x44, гашение мгновенное. Повторное включение во время разгорания ничего не делает. Канал с яркостью 0 включается на максимум. Канал 1 недоступен, если вход 16 переведён в режим DALI (ошибка 0x44)."},
      {  // 16
       .group = kGroupPwm,
       .title = "Яркость",
       .command = DavCommand::pwmLevel,
       .flag = kSet,
       .fields = {kChannel, kPwmLevel},
       .note = "Ставится мгновенно и канал не включает: если он выключен, ничего не загорится. Чтобы зажечь ленту нужным цветом — сначала яркость по всем каналам, потом включение. Значение вне границ 0x41 отвергается ошибкой 0x03."},
      {  // 17
       .group = kGroupPwm,
       .title = "Границы яркости",
       .command = DavCommand::pwmMinMax,
       .flag = kSet,
       .fields = {kChannel, kPwmMin, kPwmMax},
       .note = "Шкала 0–255, а не проценты, как у диммера. Прошивка отвергает минимум больше 127 и максимум меньше 128 ошибкой 0x02."},
      {  // 18
       .group = kGroupPwm,
       .title = "Время разгорания",
       .command = DavCommand::pwmUptime,
       .flag = kSet,
       .fields = {kChannel, kPwmRamp},
       .note = "Применяется при включении командой 0x42, кнопкой и при старте контроллера. К команде 0x43 не применяется."},
      {  // 19
       .group = kGroupPwm,
       .title = "Дискретный режим канала",
       .command = DavCommand::pwmDiscret,
       .flag = kSet,
       .fields = {kChannel, kDiscreteMode},
       .note = "В дискретном режиме у канала два состояния, минимум и максимум, и разгорания нет вовсе."},
      {  // 20
       .group = kGroupPwm,
       .title = "Прочитать состояние канала",
       .command = DavCommand::pwmEnable,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 21
       .group = kGroupPwm,
       .title = "Прочитать яркость",
       .command = DavCommand::pwmLevel,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 22
       .group = kGroupPwm,
       .title = "Прочитать границы",
       .command = DavCommand::pwmMinMax,
       .flag = kGet,
       .fields = {kChannel},
       .note = "Номер канала в чтении прошивка не проверяет: за границей ответит OK с 0 и 255."},
      {  // 23
       .group = kGroupPwm,
       .title = "Прочитать время разгорания",
       .command = DavCommand::pwmUptime,
       .flag = kGet,
       .fields = {kChannel}},
      {  // 24
       .group = kGroupPwm,
       .title = "Прочитать дискретный режим",
       .command = DavCommand::pwmDiscret,
       .flag = kGet,
       .fields = {kChannel}},
      // DALI
      {  // 25
       .group = kGroupDali,
       .title = "Поднять шину (вход 16)",
       .command = DavCommand::daliMode,
       .flag = kSet,
       .fields = {kDaliBusInput, kEvents},
       .note = "Без этого все команды DALI отвечают ошибкой 0x46. После перезагрузки шина поднимается сама.",
       .warning = "ШИМ-канал 1 уходит под линию TX шины и становится недоступен, вход 16 перестаёт быть обычным входом."},
      {  // 26
       .group = kGroupDali,
       .title = "Светильник включить / выключить",
       .command = DavCommand::daliUnitEna,
       .flag = kSet,
       .fields = {kLamp, kOnOff},
       .note = "Включение — DALI RECALL MAX LEVEL: лампа встаёт на свой максимум, а не на последнюю яркость. Кэш яркости при этом не меняется. Нужна точная яркость — команда 0x76."},
      {  // 27
       .group = kGroupDali,
       .title = "Светильник: яркость",
       .command = DavCommand::daliUnitLevel,
       .flag = kSet,
       .fields = {kLamp, kLampLevel},
       .note = "Здесь яркость и состояние связаны: 0 гасит светильник, любое ненулевое значение зажигает."},
      {  // 28
       .group = kGroupDali,
       .title = "Группа включить / выключить",
       .command = DavCommand::daliGroupEna,
       .flag = kSet,
       .fields = {kGroup, kOnOff},
       .note = "Одна посылка в шину на всю группу — быстрее и синхроннее, чем по каждому светильнику. Группа с уровнем 0 в кэше включается на максимум."},
      {  // 29
       .group = kGroupDali,
       .title = "Группа: яркость",
       .command = DavCommand::daliGroupLevel,
       .flag = kSet,
       .fields = {kGroup, kGroupLevel},
       .note = "Событие приходит со своим кодом 0x7B: значение в нём — яркость, а не вкл/выкл."},
      {  // 30
       .group = kGroupDali,
       .title = "Добавить светильник в группу",
       .command = DavCommand::daliUnitAddGrp,
       .flag = kSet,
       .fields = {kLamp, kGroup},
       .note = "Членство хранится в самом светильнике и переживает перезагрузку контроллера."},
      {  // 31
       .group = kGroupDali,
       .title = "Убрать светильник из группы",
       .command = DavCommand::daliUnitDelGrp,
       .flag = kSet,
       .fields = {kLamp, kGroup}},
      {  // 32
       .group = kGroupDali,
       .title = "Сколько светильников на шине",
       .command = DavCommand::daliInit,
       .flag = kGet,
       .note = "Опрос долгий: на шине из 41 устройства около 13 секунд. Серверу он нужен при пусконаладке, а не на живом объекте.",
       .warning = "Гасит весь свет на шине: каждый ответивший светильник зажигается на 250 мс и гаснет, после опроса все лампы выключены, прежняя яркость потеряна."},
      {  // 33
       .group = kGroupDali,
       .title = "Прочитать группы светильника",
       .command = DavCommand::daliUnitQryGrp,
       .flag = kGet,
       .fields = {kLamp},
       .note = "Настоящий запрос к светильнику по шине, а не кэш. Не ответил — ошибка 0xF1. Так же по шине опрашивают 0x7C–0x7F."},
      {  // 34
       .group = kGroupDali,
       .title = "Светильник: вкл/выкл по кэшу",
       .command = DavCommand::daliUnitEna,
       .flag = kGet,
       .fields = {kLamp},
       .note = "Представление ПЛК из оперативной памяти, а не ответ лампы. После перезагрузки контроллера — нули."},
      {  // 35
       .group = kGroupDali,
       .title = "Светильник: яркость по кэшу",
       .command = DavCommand::daliUnitLevel,
       .flag = kGet,
       .fields = {kLamp},
       .note = "Из оперативной памяти ПЛК. После 0x75 SET показывает прежнее значение, а не фактическое."},
      {  // 36
       .group = kGroupDali,
       .title = "Группа: вкл/выкл по кэшу",
       .command = DavCommand::daliGroupEna,
       .flag = kGet,
       .fields = {kGroup}},
      {  // 37
       .group = kGroupDali,
       .title = "Группа: яркость по кэшу",
       .command = DavCommand::daliGroupLevel,
       .flag = kGet,
       .fields = {kGroup}},
      {  // 38
       .group = kGroupDali,
       .title = "Светильник: реальная яркость с шины",
       .command = DavCommand::daliUnitRealLevel,
       .flag = kGet,
       .fields = {kLamp},
       .note = "QUERY ACTUAL LEVEL к самому балласту. Ответ заодно обновляет кэш ПЛК. Не ответил — 0xF1."},
      {  // 39
       .group = kGroupDali,
       .title = "Светильник: горит ли на самом деле",
       .command = DavCommand::daliUnitRealEna,
       .flag = kGet,
       .fields = {kLamp},
       .note = "QUERY STATUS к самому балласту. Не ответил — 0xF1."},
      {  // 40
       .group = kGroupDali,
       .title = "Группа: реальная яркость с шины",
       .command = DavCommand::daliGroupRealLevel,
       .flag = kGet,
       .fields = {kGroup},
       .note = "Отвечают сразу все лампы группы. 0xF2 — ответили разными значениями, 0xF1 — не ответил никто, группа пуста."},
      {  // 41
       .group = kGroupDali,
       .title = "Группа: горит ли на самом деле",
       .command = DavCommand::daliGroupRealEna,
       .flag = kGet,
       .fields = {kGroup},
       .note = "Отвечают сразу все лампы группы. 0xF2 — ответили разными значениями, 0xF1 — не ответил никто, группа пуста."},
      // Входы
      {  // 42
       .group = kGroupInputs,
       .title = "Режим входа",
       .command = DavCommand::portMode,
       .flag = kGet,
       .fields = {kInput},
       .note = "Ответ: 0 — дискретный, 1 — DS18B20, 2 — iButton, 3 — DHT, 4 — аналоговый, 5 — шина DS18B20, 8 — DALI, 9 — switch device."},
      {  // 43
       .group = kGroupInputs,
       .title = "Дискретный вход: параметры и счётчик",
       .command = DavCommand::discrete,
       .flag = kGet,
       .fields = {kInput},
       .note = "Вход не в дискретном режиме отвечает ошибкой 0x08."},
      {  // 44
       .group = kGroupInputs,
       .title = "Дискретный вход: настроить",
       .command = DavCommand::discrete,
       .flag = kSet,
       .fields = {kInput, kReportPeriod, kCountEdges, kDebounce, kPressThreshold},
       .note = "Переводит вход в дискретный режим. На аналоговых входах 23–25 это выключит измерение напряжения до перезагрузки."},
      {  // 45
       .group = kGroupInputs,
       .title = "Задать счётчик импульсов",
       .command = DavCommand::discreteCntSet,
       .flag = kSet,
       .fields = {kInput, kCounterValue}},
      {  // 46
       .group = kGroupInputs,
       .title = "Аналоговый вход: напряжение",
       .command = DavCommand::adc,
       .flag = kGet,
       .fields = {kAnalogInput},
       .note = "Ответ в милливольтах, без пересчёта."},
      {  // 47
       .group = kGroupInputs,
       .title = "Аналоговый вход: события",
       .command = DavCommand::adc,
       .flag = kSet,
       .fields = {kAnalogInput, kEvents},
       .note = "События идут раз в секунду. Режим входа эта команда не меняет."},
      {  // 48
       .group = kGroupInputs,
       .title = "Все входы 1–22 в дискретный режим",
       .command = DavCommand::allDiscrete,
       .flag = kSet,
       .note = "Аналоговые входы не трогает. Удобно как очистка перед программированием."},
      // Датчики
      {  // 49
       .group = kGroupSensors,
       .title = "DS18B20: один датчик на входе",
       .command = DavCommand::ds18b20,
       .flag = kSet,
       .fields = {kSensorInput, kEvents},
       .note = "Переводит вход в режим DS18B20. На линии должен быть ровно один датчик — для нескольких есть шина (0x17)."},
      {  // 50
       .group = kGroupSensors,
       .title = "DS18B20: температура",
       .command = DavCommand::ds18b20,
       .flag = kGet,
       .fields = {kSensorInput},
       .note = "Номер входа в ответе считается с единицы, в событии — с нуля."},
      {  // 51
       .group = kGroupSensors,
       .title = "DHT: датчик на входе",
       .command = DavCommand::dht,
       .flag = kSet,
       .fields = {kSensorInput, kEvents},
       .note = "Переводит вход в режим DHT / AM2320."},
      {  // 52
       .group = kGroupSensors,
       .title = "DHT: температура и влажность",
       .command = DavCommand::dht,
       .flag = kGet,
       .fields = {kSensorInput}},
      {  // 53
       .group = kGroupSensors,
       .title = "Шина DS18B20: включить на входе",
       .command = DavCommand::ds18b20Bus,
       .flag = kSet,
       .fields = {kSensorInput, kEvents},
       .note = "До 10 датчиков на вход. Сразу запускает поиск; первые значения — примерно через секунду. Дальше поиск идёт сам раз в минуту."},
      {  // 54
       .group = kGroupSensors,
       .title = "Шина DS18B20: адреса датчиков",
       .command = DavCommand::ds18b20Bus,
       .flag = kGet,
       .fields = {kSensorInput},
       .note = "Порядок — по возрастанию адреса, а не по месту на линии: привязываться нужно к адресу."},
      {  // 55
       .group = kGroupSensors,
       .title = "Шина DS18B20: температуры",
       .command = DavCommand::ds18b20BusTemp,
       .flag = kGet,
       .fields = {kSensorInput},
       .note = "Результат последнего цикла опроса, по шине запрос не ходит."},
      {  // 56
       .group = kGroupSensors,
       .title = "Период опроса DS18B20",
       .command = DavCommand::ds18b20Period,
       .flag = kSet,
       .fields = {kSensorInput, kPollPeriod},
       .note = "Для входа, а не для режима: действует и на одиночный датчик, и на шину. Одно чтение датчика — около 47 мс работы потока опроса."},
      {  // 57
       .group = kGroupSensors,
       .title = "Прочитать период опроса",
       .command = DavCommand::ds18b20Period,
       .flag = kGet,
       .fields = {kSensorInput}},
      // Кнопка → свет
      {  // 58
       .group = kGroupButtons,
       .title = "Кнопка управляет каналом диммера",
       .command = DavCommand::switchDevice,
       .flag = kSet,
       .fields = {kInput, kTargetDimmer, kChannel},
       .note = "Короткое нажатие — вкл/выкл, удержание — плавная регулировка. Кнопка замыкает вход на землю. Вход, который уже читается нажатым, прошивка не привяжет (ошибка 0xA7)."},
      {  // 59
       .group = kGroupButtons,
       .title = "Кнопка управляет каналом ШИМ",
       .command = DavCommand::switchDevice,
       .flag = kSet,
       .fields = {kInput, kTargetPwm, kChannel},
       .note = "Короткое нажатие — вкл/выкл через разгорание, удержание — регулировка. Вход, который уже читается нажатым, прошивка не привяжет (ошибка 0xA7)."},
      {  // 60
       .group = kGroupButtons,
       .title = "Кнопка управляет светильником DALI",
       .command = DavCommand::switchDevice,
       .flag = kSet,
       .fields = {kInput, kTargetDaliLamp, kLamp},
       .note = "Вход, который уже читается нажатым, прошивка не привяжет (ошибка 0xA7)."},
      {  // 61
       .group = kGroupButtons,
       .title = "Кнопка управляет группой DALI",
       .command = DavCommand::switchDevice,
       .flag = kSet,
       .fields = {kInput, kTargetDaliGroup, kGroup},
       .note = "Вход, который уже читается нажатым, прошивка не привяжет (ошибка 0xA7)."},
      {  // 62
       .group = kGroupButtons,
       .title = "Прочитать привязку кнопки",
       .command = DavCommand::switchDevice,
       .flag = kGet,
       .fields = {kInput},
       .note = "Вход не в режиме switch device отвечает ошибкой 0xA2."},
      {  // 63
       .group = kGroupButtons,
       .title = "Снять привязку кнопки",
       .command = DavCommand::switchDeviceRemove,
       .flag = kSet,
       .fields = {kInput},
       .note = "Стирает привязку в памяти и EEPROM и возвращает вход в дискретный режим, а входы 23–25 — в аналоговый."},
      // iButton
      {  // 64
       .group = kGroupIButton,
       .title = "Считыватель на входе",
       .command = DavCommand::ibutton,
       .flag = kSet,
       .fields = {kSensorInput},
       .note = "Переводит вход в режим iButton."},
      {  // 65
       .group = kGroupIButton,
       .title = "Последний приложенный ключ",
       .command = DavCommand::ibutton,
       .flag = kGet,
       .fields = {kSensorInput},
       .note = "Последний, а не приложенный сейчас: признак «ключ у считывателя» в прошивке не реализован. Байты ключа в ответе перевёрнуты."},
      {  // 66
       .group = kGroupIButton,
       .title = "Обучить слот следующим ключом",
       .command = DavCommand::ibuttonLearn,
       .flag = kSet,
       .fields = {kReaderInput, kKeySlot},
       .note = "Открывает окно на 10 секунд: первый ключ, приложенный к этому входу, запишется в слот. Слотов 10 на весь контроллер."},
      {  // 67
       .group = kGroupIButton,
       .title = "Ключ в слоте",
       .command = DavCommand::ibuttonKey,
       .flag = kGet,
       .fields = {kKeySlot},
       .note = "Стёртый слот читается как 11 22 33 44 55 66 77 88, а не нулями."},
      {  // 68
       .group = kGroupIButton,
       .title = "Стереть все ключи",
       .command = DavCommand::ibuttonErase,
       .flag = kSet,
       .warning = "Стирает все 10 слотов: дверь перестанет открываться прописанными ключами."},
      // Зависимости
      {  // 69
       .group = kGroupRules,
       .title = "Прочитать правило",
       .command = DavCommand::depSet,
       .flag = kGet,
       .fields = {kRuleSlot}},
      {  // 70
       .group = kGroupRules,
       .title = "Правило включить / выключить",
       .command = DavCommand::depEnable,
       .flag = kSet,
       .fields = {kRuleSlot, kOnOff},
       .note = "Записанное правило всегда выключено — без этой команды оно не сработает."},
      {  // 71
       .group = kGroupRules,
       .title = "Выключить все правила",
       .command = DavCommand::depDisableAll,
       .flag = kSet,
       .note = "В ответ придут 100 событий 0x0F — по одному на слот.",
       .warning = "Кнопки, привязанные правилами, перестанут управлять реле."},
      // Система
      {  // 72
       .group = kGroupSystem,
       .title = "Время работы (uptime)",
       .command = DavCommand::uptime,
       .flag = kGet,
       .note = "Самый дешёвый способ проверить живость. Счётчик переполняется примерно через 49,7 суток, поэтому как признак перезагрузки не годится."},
      {  // 73
       .group = kGroupSystem,
       .title = "Версия прошивки",
       .command = DavCommand::fwVersion,
       .flag = kGet,
       .note = "Правильная первая команда незнакомому ПЛК: проверка версии протокола для неё отключена. Сборки различаются по дате и времени."},
      {  // 74
       .group = kGroupSystem,
       .title = "Серийный номер",
       .command = DavCommand::serial,
       .flag = kGet},
      {  // 75
       .group = kGroupSystem,
       .title = "Config ID: прочитать",
       .command = DavCommand::configId,
       .flag = kGet,
       .note = "Ноль означает, что контроллер перезагружался: значение живёт в оперативной памяти, а не в EEPROM."},
      {  // 76
       .group = kGroupSystem,
       .title = "Config ID: записать",
       .command = DavCommand::configId,
       .flag = kSet,
       .fields = {kConfigId}},
      {  // 77
       .group = kGroupSystem,
       .title = "Самотест EEPROM",
       .command = DavCommand::testEeprom,
       .flag = kGet},
      {  // 78
       .group = kGroupSystem,
       .title = "Статистика задач",
       .command = DavCommand::taskStats,
       .flag = kGet,
       .note = "Отладка прошивки: счётчики задач FreeRTOS и прерываний диммера."},
      {  // 79
       .group = kGroupSystem,
       .title = "Статистика обмена по входам",
       .command = DavCommand::portStats,
       .flag = kGet,
       .note = "Для диагностики монтажа 1-Wire и DHT на входах 1–11: много ошибок CRC — наводки, много «нет ответа» — датчик отваливается."},
      {  // 80
       .group = kGroupSystem,
       .title = "Перезагрузить контроллер",
       .command = DavCommand::reboot,
       .flag = kSet,
       .note = "На части плат программный сброс не срабатывает: ПЛК ответит OK и продолжит работать.",
       .warning = "ПЛК ответит и уйдёт в перезагрузку — связь оборвётся."},
      {  // 81
       .group = kGroupSystem,
       .title = "Заводской сброс",
       .command = DavCommand::factory,
       .flag = kSet,
       .note = "Флаг прошивка не проверяет: сброс выполнится и с флагом GET.",
       .warning = "Стирает всё: режимы входов, диммер, ШИМ, зависимости, реле, привязки кнопок, ключи iButton. Аналоговые входы после этого вернёт только перезагрузка."},
      {  // 82
       .group = kGroupSystem,
       .title = "Стереть параметры в EEPROM",
       .command = DavCommand::eepromErase,
       .flag = kSet,
       .fields = {kEraseGuard},
       .note = "Следующий старт разложит значения по умолчанию.",
       .warning = "Стирает во внешней EEPROM всё: режимы входов, дискретные входы, ШИМ, диммер, АЦП, зависимости, состояние реле и привязки кнопок."},
  };
}

}  // namespace

// Built on the first call and kept until the program ends; C++ guarantees that concurrent first
// calls build it once. The list is const and never grows, so pointers to its elements stay valid,
// and inGroup relies on that.
const std::vector<DavOperation>& DavCatalog::operations() {
  static const std::vector<DavOperation> all = makeOperations();
  return all;
}

// Derived from the operations instead of being listed separately, so a new group appears as soon
// as an entry uses it. The 82 entries reduce to ten names.
const std::vector<std::string_view>& DavCatalog::groups() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> names;
    for (const DavOperation& op : operations()) {
      // A linear search keeps the names in order of first appearance, where a sorted set would
      // order them by their bytes. An entry placed away from the rest of its group adds no second
      // heading.
      if (std::find(names.begin(), names.end(), op.group) == names.end()) names.push_back(op.group);
    }
    return names;
  }();
  return all;
}

// Returns pointers into the shared catalogue, which the caller must not delete. The operations
// keep their catalogue order, and a name that matches no group gives an empty list; the relay
// group gives four.
std::vector<const DavOperation*> DavCatalog::inGroup(std::string_view group) {
  std::vector<const DavOperation*> result;
  // The loop variable has to be a reference. With a copy, the address stored below would point at
  // an object that is gone after each pass.
  for (const DavOperation& op : operations()) {
    if (op.group == group) result.push_back(&op);
  }
  return result;
}

}  // namespace quorl
