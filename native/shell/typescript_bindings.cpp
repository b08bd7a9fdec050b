#include "shell/typescript_bindings.hpp"

#include <sstream>

namespace qb::shell {
namespace {

// The page's formatter breaks lines longer than this; short constructs are written on one line
// exactly when it would keep them there.
constexpr std::size_t kLineWidth = 100;

std::string camel_case(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

std::string ts_type(const TypeExpr& type) {
  switch (type.kind) {
    case TypeExpr::Kind::text:
      return "string";
    case TypeExpr::Kind::integer:
    case TypeExpr::Kind::number:
      return "number";
    case TypeExpr::Kind::boolean:
      return "boolean";
    case TypeExpr::Kind::null:
      return "null";
    case TypeExpr::Kind::json:
      return "JsonValue";
    case TypeExpr::Kind::named:
      return type.name;
    case TypeExpr::Kind::list: {
      const auto& element = type.inner.at(0);
      std::string inner = ts_type(element);
      return element.kind == TypeExpr::Kind::nullable ? "(" + inner + ")[]" : inner + "[]";
    }
    case TypeExpr::Kind::nullable:
      return ts_type(type.inner.at(0)) + " | null";
    case TypeExpr::Kind::channel:
      return "Channel<" + type.name + ">";
  }
  return "unknown";
}

void doc_comment(std::ostringstream& out, const std::string& doc, const std::string& indent) {
  if (!doc.empty()) out << indent << "/** " << doc << " */\n";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// `{ tag: "value"; field: type }` members of a union, one line each.
std::vector<std::string> union_members(const TypeDescription& type) {
  std::vector<std::string> members;
  for (const auto& variant : type.variants) {
    switch (type.form) {
      case TypeDescription::Form::text_enum:
        members.push_back(quoted(variant.tag));
        break;
      case TypeDescription::Form::keyed_union:
        members.push_back("{ " + variant.tag + ": " + ts_type(variant.fields.at(0).type) + " }");
        break;
      default: {
        std::string member = "{ " + type.tag + ": " + quoted(variant.tag);
        for (const auto& f : variant.fields) member += "; " + f.name + ": " + ts_type(f.type);
        members.push_back(member + " }");
      }
    }
  }
  return members;
}

void render_type(std::ostringstream& out, const TypeDescription& type) {
  doc_comment(out, type.doc, "");
  const std::string head = "export type " + type.name + " =";
  if (type.form == TypeDescription::Form::structure) {
    out << head << " {\n";
    for (const auto& f : type.fields) {
      doc_comment(out, f.doc, "  ");
      out << "  " << f.name << ": " << ts_type(f.type) << ";\n";
    }
    out << "};\n";
    return;
  }
  auto members = union_members(type);
  std::string one_line = head;
  for (std::size_t i = 0; i < members.size(); ++i) one_line += (i == 0 ? " " : " | ") + members[i];
  one_line += ";";
  if (one_line.size() <= kLineWidth) {
    out << one_line << "\n";
    return;
  }
  std::string indented = " ";
  for (std::size_t i = 0; i < members.size(); ++i) indented += (i == 0 ? " " : " | ") + members[i];
  if (indented.size() + 1 <= kLineWidth) {
    // Short enough for one line of its own after the name.
    out << head << "\n" << indented << ";\n";
    return;
  }
  out << head << "\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string last = i + 1 == members.size() ? ";" : "";
    const std::string line = "  | " + members[i] + last;
    if (line.size() <= kLineWidth || type.form != TypeDescription::Form::tagged_union) {
      out << line << "\n";
      continue;
    }
    // An object member too long for one line gets one field a line.
    const auto& variant = type.variants[i];
    out << "  | {\n      " << type.tag << ": " << quoted(variant.tag) << ";\n";
    for (const auto& f : variant.fields) out << "      " << f.name << ": " << ts_type(f.type) << ";\n";
    out << "    }" << last << "\n";
  }
}

void render_command(std::ostringstream& out, const CommandDescription& command) {
  const std::string function = camel_case(command.name);
  const std::string result = ts_type(command.result);
  const std::string returns = command.can_fail
                                  ? "Promise<Result<" + result + ", " + ts_type(command.error) + ">>"
                                  : "Promise<" + result + ">";
  std::vector<std::string> params;
  std::string keys;
  for (const auto& arg : command.args) {
    params.push_back(arg.name + ": " + ts_type(arg.type));
    keys += (keys.empty() ? "" : ", ") + arg.name;
  }

  doc_comment(out, command.doc, "  ");
  std::string signature = "  " + function + "(";
  for (std::size_t i = 0; i < params.size(); ++i) signature += (i == 0 ? "" : ", ") + params[i];
  signature += "): " + returns + " {";
  if (signature.size() <= kLineWidth) {
    out << signature << "\n";
  } else {
    out << "  " << function << "(\n";
    for (const auto& p : params) out << "    " << p << ",\n";
    out << "  ): " << returns << " {\n";
  }

  const std::string args = keys.empty() ? "{}" : "{ " + keys + " }";
  const std::string call = command.can_fail
                               ? "invoke(" + quoted(command.name) + ", " + args + ")"
                               : "invoke<" + result + ">(" + quoted(command.name) + ", " + args + ")";
  const std::string body = command.can_fail ? "    return wrap(" + call + ");" : "    return " + call + ";";
  if (body.size() <= kLineWidth || !command.can_fail) {
    out << body << "\n";
  } else {
    out << "    return wrap(\n      " << call << ",\n    );\n";
  }
  out << "  },\n";
}

}  // namespace

std::string render_typescript_bindings(const ContractDescription& contract) {
  std::ostringstream out;
  out << "// Generated by qb_bindings from the back end's description of its commands: do not edit.\n"
         "// Regenerate with `build/bin/qb_bindings src/lib/bindings.ts`.\n"
         "\n"
         "import { invoke, type Channel } from \"./bridge\";\n"
         "\n"
         "/** The outcome of a command: its result, or its error value. */\n"
         "export type Result<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n"
         "\n"
         "/** Any JSON value. */\n"
         "export type JsonValue =\n"
         "  null | boolean | number | string | JsonValue[] | { [key in string]?: JsonValue };\n"
         "\n"
         "async function wrap<T, E>(call: Promise<T>): Promise<Result<T, E>> {\n"
         "  try {\n"
         "    return { status: \"ok\", data: await call };\n"
         "  } catch (e) {\n"
         "    // A failure of the bridge itself is not the command's error value.\n"
         "    if (e instanceof Error) throw e;\n"
         "    return { status: \"error\", error: e as E };\n"
         "  }\n"
         "}\n"
         "\n"
         "export const commands = {\n";
  for (const auto& command : contract.commands) render_command(out, command);
  out << "};\n";
  for (const auto& type : contract.types) {
    out << "\n";
    render_type(out, type);
  }
  return out.str();
}

}  // namespace qb::shell
