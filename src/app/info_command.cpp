/*
 * Reads the tags and audio facts of the files named on the command line and prints them as blocks
 * of text or as one JSON object per line. run_info_command reads the options, then takes the files
 * in batches through the file cache; facts_found sorts out those that gave nothing, and info_text
 * picks the form for the rest. Output keeps the order of the arguments. A file that fails is named
 * and counted, and the run goes on; an error on standard output ends it.
 */
#include "app/info_command.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "cache/cached_reads.h"
#include "console/utf8.h"
#include "media/media_file.h"
#include "media/media_read.h"
#include "media/mpeg_dialog.h"
#include "media/mpeg_header.h"

namespace {

constexpr const char USAGE_HEAD[] =
    "Usage: melodex info [--json] FILE...\n"
    "Show the audio information of each file, as F7 does: the MPEG data of MP3 and MP2\n"
    "files, the format's facts of FLAC, Ogg Vorbis, Opus, AAC, ALAC, WMA, WAV, AIFF, APE,\n"
    "WavPack and Musepack files.\n"
    "\n"
    "  -j, --json              one JSON object per line instead of a block of text per file\n";
constexpr const char USAGE_TAIL[] =
    "  -h, --help              show this help and end\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or held no valid frame header\n"
    "(each named on standard error), 2 a wrong command line.\n";

constexpr option INFO_OPTIONS[] = {
    {"json", no_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    NO_CACHE_OPTION,
    CACHE_FILE_OPTION,
    {nullptr, 0, nullptr, 0},
};

// The label's text without the blanks that right-align it in the box.
std::string_view bare_label(const char* label) {
    // The label needs a character other than a blank: with none, find_first_not_of gives npos and
    // substr throws.
    std::string_view text(label);
    return text.substr(text.find_first_not_of(' '));
}

// Files read at a time: enough to keep the helpers busy, few enough that the output flows.
constexpr size_t FILES_PER_BATCH = 256;
constexpr unsigned MOST_HELPERS = 4;

// A block headed by the file name, the labels right-aligned as in the F7 box.
// The title and the artist tags come last, where the file has them.
template <typename Fields>
std::string text_block(const std::string& name, const Fields& fields, const FileTags& tags) {
    constexpr size_t LABEL_END = 16;
    std::string block = name + "\n";
    auto line = [&](std::string_view label, const std::string& value) {
        // "Title:" has 6 characters and gets 10 blanks in front. std::min keeps a label longer
        // than 16 from making the unsigned difference wrap to a huge count.
        block.append(LABEL_END - std::min(label.size(), LABEL_END), ' ');
        block.append(label);
        block += ' ';
        block += value;
        block += '\n';
    };
    for (const MpegInfoField& field : fields)
        line(bare_label(field.label), field.value);
    if (!tags.title.empty()) line("Title:", shown_name(tags.title));
    if (!tags.artist.empty()) line("Artist:", shown_name(tags.artist));
    block += '\n';
    return block;
}

// The head of a file's JSON object: its name, and its title and artist tags where it has them.
std::string json_head(const std::string& name, const FileTags& tags) {
    // The object is left open here; json_line and json_mpeg_line add the facts and close it.
    std::string head = "{\"file\":" + json_string(name);
    if (!tags.title.empty()) head += ",\"title\":" + json_string(tags.title);
    if (!tags.artist.empty()) head += ",\"artist\":" + json_string(tags.artist);
    return head;
}

std::string json_bool(uint8_t flag) {
    return flag ? "true" : "false";
}

std::string json_mpeg_line(const std::string& head, const MpegInfo& info) {
    std::string seconds = seconds_text(info.milliseconds);
    // The number 3 stands for MPEG 2.5; other versions are printed as they are. The value goes
    // into the JSON as a number, without quotes.
    std::string version = info.version == 3 ? "2.5" : std::to_string(info.version);
    return head + ",\"format\":\"MPEG\",\"version\":" + version +
           ",\"layer\":" + std::to_string(info.layer) +
           ",\"bit_rate\":" + std::to_string(info.bit_rate) + ",\"vbr\":" + json_bool(info.vbr) +
           ",\"sampling_rate\":" + std::to_string(info.sampling_rate) +
           ",\"channel_mode\":" + json_string(info.channel_mode) +
           ",\"copyright\":" + json_bool(info.copyright) +
           ",\"original\":" + json_bool(info.original) +
           ",\"emphasis\":" + json_string(info.emphasis) +
           ",\"frames\":" + std::to_string(info.frame_count) + ",\"seconds\":" + seconds +
           ",\"playing_time\":" + json_string(info.playing_time) + "}\n";
}

std::string json_line(const std::string& name, const MediaFile& file) {
    const AudioFacts& facts = file.facts;
    std::string head = json_head(name, file.tags);
    // MPEG files have fields of their own, such as layer and emphasis, taken from facts.mpeg; the
    // other formats share the line below.
    if (facts.format == FORMAT_MPEG) return json_mpeg_line(head, facts.mpeg);
    std::string line = head + ",\"format\":" + json_string(audio_format_name(facts.format)) +
                       ",\"bit_rate\":" + std::to_string(facts.bit_rate) +
                       ",\"sampling_rate\":" + std::to_string(facts.sampling_rate) +
                       ",\"channels\":" + std::to_string(facts.channels);
    // 0 means there is no sample size to give, so the key is left out.
    if (facts.bits_per_sample != 0)
        line += ",\"bits_per_sample\":" + std::to_string(facts.bits_per_sample);
    // The seconds keep their milliseconds while the playing time drops them: 250999 gives 250.999
    // and the playing time of 250 seconds.
    return line + ",\"seconds\":" + seconds_text(facts.milliseconds) +
           ",\"playing_time\":" + json_string(format_playing_time(facts.milliseconds / 1000)) +
           "}\n";
}

std::string info_text(const std::string& path, const MediaFile& file, bool json) {
    // JSON gets the path as it came, since json_string does the escaping; the text forms need
    // shown_name.
    if (json) return json_line(path, file);
    const AudioFacts& facts = file.facts;
    if (facts.format == FORMAT_MPEG)
        return text_block(shown_name(path), mpeg_info_fields(facts.mpeg), file.tags);
    return text_block(shown_name(path), audio_info_fields(facts), file.tags);
}

// Names the failure of a file that gave no facts; true when it gave them.
bool facts_found(const std::string& path, const MediaFile& file, int opened) {
    // A pipe or a device (opened without blocking, never waited on) holds no frame header.
    if (!opened && file.error != EINVAL) {
        report_failure(path, system_reason(file.error));
        return false;
    }
    if (file.facts.format != FORMAT_NONE) return true;
    report_failure(path, "**ERROR** Valid Frame Header Not Found!");
    return false;
}

}  // namespace

int run_info_command(int argc, char** argv) {
    set_usage_command("melodex info");
    bool json = false;
    CacheChoice cache_choice;
    // In glibc, 0 makes getopt_long start afresh, whatever was parsed before. With opterr at 0 it
    // prints nothing itself and leaves the messages to report_option_error.
    optind = 0;
    opterr = 0;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', which
        // report_option_error tells apart.
        int option = getopt_long(argc, argv, ":jh", INFO_OPTIONS, nullptr);
        if (option == -1) break;
        if (option == 'j') {
            json = true;
        } else if (option == 'h') {
            std::string help = std::string(USAGE_HEAD) + CACHE_OPTIONS_HELP + USAGE_TAIL;
            return print_text_and_end(help.c_str());
        } else if (int taken = take_cache_option(option, optarg, cache_choice); taken != 0) {
            if (taken < 0) return EXIT_USAGE;
        } else {
            return report_option_error(argv, option);
        }
    }
    if (optind >= argc) return report_usage_error("info needs at least one file");
    // A reader that has gone away ends the run quietly instead of killing it.
    std::signal(SIGPIPE, SIG_IGN);
    // Static because stdout goes on using the buffer after this function has returned, up to the
    // flush at exit. setvbuf has to come before the first output.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    FileCache cache;
    std::vector<CacheRow> fresh;
    if (cache_choice.use) cache_open_chosen(cache, cache_choice.file);
    int failures = 0;
    int write_error = 0;
    std::vector<std::string> paths(argv + optind, argv + argc);
    // One file is read without helpers; for more, the number of cores is held between 1 and 4,
    // also where it is unknown and given as 0.
    int helpers =
        paths.size() < 2
            ? 0
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, MOST_HELPERS));
    std::vector<MediaFile> files;
    std::vector<int> opened;
    // 600 files make batches of 256, 256 and 88. After a write error no further batch is read, as
    // its output could go nowhere.
    for (size_t first = 0; first < paths.size() && !write_error; first += FILES_PER_BATCH) {
        files.resize(std::min(FILES_PER_BATCH, paths.size() - first));
        read_media_files_cached(cache, paths, first, MEDIA_TAGS | MEDIA_FACTS, files, opened,
                                helpers, fresh);
        for (size_t i = 0; i < files.size() && !write_error; ++i) {
            const std::string& path = paths[first + i];
            if (!facts_found(path, files[i], opened[i])) {
                ++failures;
                continue;
            }
            std::string text = info_text(path, files[i], json);
            // errno is taken at once, before another call can change it.
            if (std::fputs(text.c_str(), stdout) == EOF) write_error = errno;
        }
    }
    // Short output may still sit whole in the buffer, so a write error can show up here for the
    // first time.
    if (!write_error && std::fflush(stdout) != 0) write_error = errno;
    // Done after a write error too, so that what was read is not lost to the cache. A cache fault
    // is told below but leaves the exit status alone.
    cache_write(cache, {}, fresh);
    cache_close(cache);
    if (!cache.fault.empty()) std::fprintf(stderr, "melodex: %s\n", cache.fault.c_str());
    if (write_error) {
        // A closed pipe gets no message, but the exit status still says that the output is
        // incomplete.
        if (write_error != EPIPE) report_failure("standard output", system_reason(write_error));
        return EXIT_FAILED;
    }
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}
