// `quorl catalog`: the frame builder's catalogue of DAV requests, as text or as JSON.
#include <cstdio>
#include <string>

#include "command.h"
#include "command_line.h"
#include "models/json.h"
#include "protocol/dav_catalog.h"

namespace quorl::cli {

namespace {

const QString kDescription = QStringLiteral(
    "Перечисляет операции конструктора кадров DAV в порядке каталога, по группам: номер\n"
    "(N в «quorl build --op N»), название, команда и флаг, параметры, примечание и\n"
    "предупреждение.");

// Absent text becomes JSON null instead of a missing key, so a reader finds the same keys in each
// object. Text that is present but empty stays a string, not null.
Json optionalText(const std::optional<std::string_view>& text) {
  return text ? Json(std::string(*text)) : Json(nullptr);
}

Json fieldJson(const DavField& field) {
  // Created as an array up front: a default Json is null, and a field without choices would then
  // be written as null instead of [].
  Json choices = Json::array();
  for (const DavChoice& choice : field.choices) {
    choices.push_back({{"value", choice.value}, {"label", std::string(choice.label)}});
  }
  return {{"label", std::string(field.label)},
          {"kind", std::string(enumName(field.kind))},
          {"size", field.size},
          {"min", field.min},
          {"max", field.max},
          {"initial", field.initial},
          {"zeroBased", field.zeroBased},
          {"picker", field.picker},
          {"hint", optionalText(field.hint)},
          {"choices", std::move(choices)},
          {"fixedText", optionalText(field.fixedText)}};
}

Json catalogJson() {
  Json all = Json::array();
  const auto& operations = DavCatalog::operations();
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const DavOperation& op = operations[i];
    Json fields = Json::array();
    for (const DavField& field : op.fields) fields.push_back(fieldJson(field));
    // Counts from 1, the form the help text gives for --op, so index 0 is number 1. Reordering the
    // catalogue changes these numbers.
    all.push_back({{"number", i + 1},
                   {"group", std::string(op.group)},
                   {"title", std::string(op.title)},
                   {"label", op.label()},
                   {"command", op.command},
                   {"flag", op.flag},
                   {"fields", std::move(fields)},
                   {"note", optionalText(op.note)},
                   {"warning", optionalText(op.warning)}});
  }
  return all;
}

// One line describing how a field is entered: "number 1–22, initial 1, 1-based, picker".
std::string fieldSummary(const DavField& field) {
  std::string text(enumName(field.kind));
  // Each case adds what matters for its kind between the kind's name and the size. There is no
  // default, so a kind without a case would show only those two.
  switch (field.kind) {
    case DavFieldKind::choice:
      for (std::size_t i = 0; i < field.choices.size(); ++i) {
        // Choices 0 off and 1 on with initial 1 read " 0 off | 1 on; initial 1".
        text += (i == 0 ? " " : " | ") + std::to_string(field.choices[i].value) + " " +
                std::string(field.choices[i].label);
      }
      text += "; initial " + std::to_string(field.initial);
      break;
    case DavFieldKind::fixed:
      text += " " + std::to_string(field.initial);
      if (field.fixedText) text += " (" + std::string(*field.fixedText) + ")";
      break;
    case DavFieldKind::number:
    case DavFieldKind::level:
      // Bounds and initial value are shown as the field holds them; for a 1-based field the remark
      // says that an entered 1 is sent as 0.
      text += " " + std::to_string(field.min) + "–" + std::to_string(field.max) + ", initial " +
              std::to_string(field.initial);
      if (field.zeroBased) text += ", 1-based (sent minus 1)";
      if (field.picker) text += ", picker";
      break;
  }
  text += ", " + std::to_string(field.size) + (field.size == 1 ? " byte" : " bytes");
  return text;
}

void printCatalogText() {
  const auto& operations = DavCatalog::operations();
  // Holds the group of the latest heading. A heading is printed when the group changes, so
  // operations of one group must be adjacent or its heading appears again.
  std::string_view group;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const DavOperation& op = operations[i];
    if (op.group != group) {
      group = op.group;
      // A view need not end in NUL, so its length goes along as the %.*s precision, which must be
      // an int.
      std::printf("%s== %.*s ==\n", i == 0 ? "" : "\n", static_cast<int>(group.size()), group.data());
    }
    std::printf("%3zu  %-8s %.*s\n", i + 1, op.label().c_str(), static_cast<int>(op.title.size()),
                op.title.data());
    if (op.warning) {
      std::printf("       warning: %.*s\n", static_cast<int>(op.warning->size()), op.warning->data());
    }
    for (std::size_t f = 0; f < op.fields.size(); ++f) {
      const DavField& field = op.fields[f];
      std::printf("       %zu. %.*s: %s\n", f + 1, static_cast<int>(field.label.size()),
                  field.label.data(), fieldSummary(field).c_str());
      if (field.hint) {
        std::printf("          hint: %.*s\n", static_cast<int>(field.hint->size()), field.hint->data());
      }
    }
    if (op.note) std::printf("       note: %.*s\n", static_cast<int>(op.note->size()), op.note->data());
  }
}

int runCatalog(const QStringList& args) {
  CommandLine cli(QStringLiteral("catalog"), kDescription);
  const QCommandLineOption jsonOption(
      QStringLiteral("json"),
      QStringLiteral("массив JSON, по объекту на операцию: number, group, title, label, command, "
                     "flag, fields (label, kind, size, min, max, initial, zeroBased, picker, hint, "
                     "choices [value, label], fixedText), note, warning"));
  cli.addOption(jsonOption);
  // A status means that help (0) or a usage error (2) is already printed, so the command just ends
  // with it. Options must be added before this call.
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(cli.positionals().first()));
  }
  const bool json = cli.isSet(jsonOption);
  if (json) {
    std::printf("%s\n", catalogJson().dump(2, ' ', false).c_str());
  } else {
    printCatalogText();
  }
  return kExitOk;
}

// Constructed before main runs, which puts the command in the registry by name; dispatch later
// calls runCatalog with the arguments after "catalog".
const Registration registration{
    {"catalog", "каталог запросов DAV конструктора кадров", runCatalog}};

}  // namespace

}  // namespace quorl::cli
