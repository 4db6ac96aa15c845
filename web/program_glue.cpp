// The page's way into the program reader: a dropped file read as a BASIC program, its listing
// and the record views of the files it opens, and the layout types for the page's help. Every
// result is JSON left in msbin_web_program_text(), read by the page straight after each call.
#include <emscripten.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/basic/recognise.hpp"
#include "msbin/code_page.hpp"
#include "msbin/layout.hpp"

namespace msbin::web {
namespace {

std::string program_result;

const char* form_name(basic::program_form form) {
  switch (form) {
    case basic::program_form::tokenised:
      return "tokenised";
    case basic::program_form::protected_tokenised:
      return "protected";
    case basic::program_form::text:
      break;
  }
  return "text";
}

}  // namespace
}  // namespace msbin::web

using namespace msbin;
using namespace msbin::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* msbin_web_program_text() { return program_result.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_program_text_size() { return program_result.size(); }

// Reads bytes as a BASIC program, if basic::is_program takes the file of that name for one (as
// migrate does). msbin_web_program_text() holds {"program": false} for bytes that are no program
// (or a damaged one: "error" then says where), else {"program": true, "form", "listing": [lines as
// LIST shows them, in encoding], "views": [{"file", "record_length" (null when unknown), "layout",
// "ieee_layout", "lines", "records" (the records read or written through it: "1", "from 2", "next",
// "by CVI(K$)"), "names" ([{"name", "place"}], the file names it can have, in encoding), "notes"}],
// "notes"}. Returns 0, or -1 for an encoding the page cannot use (the message in program_text).
EMSCRIPTEN_KEEPALIVE int msbin_web_program(const unsigned char* bytes, std::size_t size,
                                           const char* encoding, const char* name) {
  const std::span<const unsigned char> all(bytes, size);
  nlohmann::json result{{"program", false}};
  try {
    const code_page text(encoding);
    const basic::program_form form = basic::form_of(all);
    if (!basic::is_program(all, name)) {
      program_result = result.dump();
      return 0;
    }
    std::vector<basic::program_line> lines;
    try {
      lines = basic::read_program(all);
    } catch (const basic::program_error& e) {
      result["error"] = e.what();
      program_result = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return 0;
    }
    const basic::program_layouts found = basic::find_layouts(lines);
    // Bytes of the program as text in encoding, or as they are where they do not decode.
    const auto decoded = [&](const std::string& bytes) {
      std::string shown;
      try {
        text.decode(bytes, shown);
      } catch (const encoding_error&) {
        shown = bytes;
      }
      return shown;
    };
    nlohmann::json listing = nlohmann::json::array();
    for (const basic::program_line& line : lines) {
      listing.push_back(decoded(line.number ? basic::listed_line(line) : line.text));
    }
    nlohmann::json views = nlohmann::json::array();
    for (const basic::record_view& v : found.views) {
      nlohmann::json names = nlohmann::json::array();
      for (const basic::record_view::name& n : v.names) {
        names.push_back({{"name", decoded(n.file)}, {"place", decoded(n.place)}});
      }
      views.push_back({{"file", v.file},
                       {"record_length", v.record_length ? nlohmann::json(*v.record_length)
                                                         : nlohmann::json(nullptr)},
                       {"layout", v.layout},
                       {"ieee_layout", v.ieee_layout},
                       {"lines", v.lines},
                       {"records", v.records},
                       {"names", names},
                       {"notes", v.notes}});
    }
    result = {{"program", true},
              {"form", form_name(form)},
              {"listing", listing},
              {"views", views},
              {"notes", found.notes}};
  } catch (const encoding_error& e) {
    program_result = std::string("mbf: encoding: ") + e.what();
    return -1;
  }
  program_result = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}

// The layout types, as the layout reader spells them ("mbf4", and "sN" for a sized one), in
// the reader's own order: ["mbf4", ..., "sN", "hN", "xN"].
EMSCRIPTEN_KEEPALIVE const char* msbin_web_types() {
  nlohmann::json types = nlohmann::json::array();
  for (int t = 0; t <= static_cast<int>(field_type::skip); ++t) {
    const auto type = static_cast<field_type>(t);
    std::string name(type_name(type));
    if (type == field_type::str || type == field_type::hex || type == field_type::skip) {
      name += 'N';
    }
    types.push_back(name);
  }
  program_result = types.dump();
  return program_result.c_str();
}

}  // extern "C"
