// mbf recode: rewrites the floating-point fields of every record between MBF and IEEE of the
// same size and copies every other byte as it is.
#include <cstdint>
#include <memory>
#include <string>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/record_file.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

// Does all its checks before the output is opened, so a bad layout or an unsuitable input leaves
// an existing output file alone. The session then pulls from source and pushes to sink. If the run
// throws, output is destroyed uncommitted and its destructor removes the temporary file.
int recode(const recode_options& options) {
  msbin::recode_settings settings;
  settings.layout = options.layout;
  settings.to = options.to;
  settings.skip = options.skip;
  settings.impossible = options.impossible;
  settings.ignore_trailing = options.ignore_trailing;
  settings.chunk_bytes = options.chunk_bytes;
  // A layout that does not parse comes first, a missing input next, then a layout with
  // nothing to convert.
  as_failure("", [&] { msbin::parse_layout_or_fail(options.layout); });
  input_file input(options.input);
  // Must come before output_file is made, while the input is open and can be compared with the
  // output path.
  refuse_output_over_input(input, options.output);
  std::unique_ptr<msbin::recode_session> session;
  as_failure("", [&] { session = std::make_unique<msbin::recode_session>(settings); });
  file_source source(input);
  as_failure(input.name(), [&] { session->check(source); });
  output_file output(options.output);
  file_sink sink(output);
  progress shown(input.size(), output.on_terminal());
  const msbin::notices notices = as_failure(input.name(), [&] {
    return session->run(source, sink, [&](std::uint64_t done) { shown.update(done); });
  });
  // Only now does the finished file replace the target. A failure here throws, so the notices are
  // printed only for output that was delivered.
  output.commit();
  say(input.name(), notices);
  return 0;
}

namespace {

const choices<recode_target> targets{{"ieee", recode_target::ieee}, {"mbf", recode_target::mbf}};
const choices<impossible_policy> policies{{"error", impossible_policy::error},
                                          {"zero", impossible_policy::zero}};

}  // namespace

command_runner add_recode_command(CLI::App& app) {
  // The options are bound to these objects by reference, and parsing fills them after this
  // function has returned. The runner's copies of the shared pointers keep them alive until then.
  auto options = std::make_shared<recode_options>();
  auto to = std::make_shared<std::string>();
  // This default stands when --impossible is not given, so it must be a key of policies.
  auto impossible = std::make_shared<std::string>("error");
  CLI::App* command =
      app.add_subcommand("recode", "Rewrite the floating-point fields between MBF and IEEE");
  command->add_option("--layout", options->layout, layout_help)->required();
  add_choice(command, "--to", *to, targets,
             "ieee: mbf4/mbf8 fields to IEEE; mbf: f4/f8 fields to MBF")
      ->required();
  command->add_option("--skip", options->skip, "Bytes before the first record, copied as they are")
      ->check(byte_count);
  add_choice(command, "--impossible", *impossible, policies,
             "A value without MBF form: error, or zero for an MBF zero with its sign (error)");
  command->add_flag("--ignore-trailing", options->ignore_trailing,
                    "Copy bytes after the last whole record as they are");
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    // The choices are looked up here, not at registration, because their strings have their final
    // values only once the command line is parsed.
    options->to = targets.at(*to);
    options->impossible = policies.at(*impossible);
    options->layout = layout_text(options->layout);
    return recode(*options);
  };
}

}  // namespace mbf
