// A layout someone brings, judged on the bytes with the evidence the guesser uses for its own.
#include <string>

#include "internal.hpp"
#include "msbin/guess.hpp"

namespace msbin::guess {

using namespace detail;

layout_fit check_layout(std::span<const unsigned char> data, const layout& layout,
                        std::size_t skip) {
  layout_fit fit;
  const std::size_t size = layout.record_size;
  data = data.subspan(std::min(skip, data.size()));
  fit.records = size == 0 ? 0 : data.size() / size;
  fit.trailing = size == 0 ? data.size() : data.size() % size;
  const record_set set = written_records(data, std::max<std::size_t>(size, 1));
  bool explained = false;
  if (fit.records == 0) {
    fit.size_reason = "the record length " + std::to_string(size) + " is more than the " +
                      std::to_string(data.size()) + " bytes";
  } else if (fit.trailing > 0) {
    const std::string tail =
        trailing_kind(data.subspan(data.size() - fit.trailing), set, usual_classes(set));
    explained = !tail.empty();
    fit.size_reason = explained ? "the records end in " + tail
                                : "the record length " + std::to_string(size) +
                                      " does not divide " + std::to_string(data.size()) +
                                      " bytes: " + std::to_string(fit.trailing) + " left over";
  }
  const bool size_fits = fit.records > 0 && (fit.trailing == 0 || explained);
  bool fields_fit = true;
  for (const field& f : layout.fields) {
    field_fit ff;
    ff.name = f.name;
    std::string type(type_name(f.type));
    if (f.type == field_type::str || f.type == field_type::skip || f.type == field_type::hex) {
      type += std::to_string(f.size);
    }
    ff.evidence = {f.name, type, f.offset, f.size, false, ""};
    if (set.used.empty() || fit.records == 0) {
      ff.evidence.evidence = "no record written";
      fit.fields.push_back(ff);
      continue;
    }
    const judged_field j = judge(set, f.type, f.offset, f.size);
    ff.evidence.evident = j.evident;
    ff.evidence.evidence = j.evidence;
    const std::string where = byte_span(f.offset, f.size) + ": ";
    // A number that is no number fails the layout; a string of binary or an integer of large
    // values is said without failing it, since programs store binary in both; bytes skipped
    // that vary are data a dump would not show.
    if (f.type == field_type::mbf4 || f.type == field_type::mbf8) {
      if (!j.fits) {
        ff.fits = false;
        fields_fit = false;
        ff.reason = where + j.evidence;
      }
    } else if ((f.type == field_type::i2 && !j.fits) || (f.type == field_type::str && !j.evident) ||
               (f.type == field_type::skip && j.varies)) {
      ff.reason = where + j.evidence;
    }
    fit.fields.push_back(ff);
  }
  fit.fits = size_fits && fields_fit;
  if (!size_fits) {
    fit.summary = fit.size_reason;
  } else {
    fit.summary = "fits";
    for (const field_fit& ff : fit.fields) {
      if (!ff.fits) {
        fit.summary = "field " + ff.name + ", " + ff.reason;
        break;
      }
    }
  }
  return fit;
}

}  // namespace msbin::guess
