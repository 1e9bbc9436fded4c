/*
 * Pushes one reference to a repository on this machine by running git receive-pack and git
 * pack-objects as child processes and speaking the push protocol to receive-pack directly.
 * push_to_local reads the reference advertisement through a PacketReader and runs the
 * before_sending callback. It then starts pack-objects with the remote's tips to leave out, checks
 * that the update is a fast-forward, and writes the command line. After that it streams the pack
 * and reads the status report, possibly from side-band channel 1. Both children share one
 * TransferGuard, and the steps that wait on the remote run under OnNetwork. An accepted update
 * finally moves the remote-tracking branch.
 */
#include "transport/local_push.h"

#include "repository/detail/git_handles.h"
#include "repository/pkt_line.h"
#include "repository/text.h"
#include "transport/local_transport.h"
#include "transport/pack_process.h"

#include <set>
#include <string_view>
#include <vector>

namespace git_client {

namespace {

// The width of a hex object id; advertisement lines are checked against it and command lines are
// built from it.
constexpr std::size_t kHexLength = GIT_OID_HEXSZ;

std::string hex(const git_oid& id) {
    return git_oid_tostr_s(&id);
}

// The packets git receive-pack sends, their bytes spent on the guard.
class PacketReader {
public:
    // Only references are held, so the process and guard must outlive the reader; buffer_ holds
    // bytes already read and offset_ marks where the unconsumed ones start.
    PacketReader(PackProcess& process, TransferGuard& guard) : process_(process), guard_(guard) {}

    // The next packet's payload; nothing for a flush packet.
    Result<std::optional<std::string>> next(TransferPhase phase) {
        GC_TRY(fill(4, phase));
        // The four hex digits count themselves: "0009done" has length 9 and a 5-byte payload.
        const auto length = packet_length(std::string_view(buffer_).substr(offset_, 4));
        // Length 0 is a flush; lengths 1 to 4 cannot carry a payload and are refused, as is any
        // length above kMaxPacket.
        if (!length || (*length != 0 && *length <= 4) || *length > kMaxPacket)
            return fail("git receive-pack broke the protocol: a packet without a valid length");
        if (*length == 0) {
            // A flush consumes only its own four bytes; any bytes of the next packet stay in the
            // buffer.
            offset_ += 4;
            return std::nullopt;
        }
        GC_TRY(fill(*length, phase));
        std::string payload = buffer_.substr(offset_ + 4, *length - 4);
        offset_ += *length;
        return payload;
    }

private:
    // Reads until at least `wanted` unconsumed bytes are buffered; surplus bytes stay for the
    // following packet.
    Status fill(std::size_t wanted, TransferPhase phase) {
        // The buffer is emptied only once everything in it has been consumed, so a partly read
        // next packet is never lost.
        if (offset_ > 0 && offset_ == buffer_.size()) {
            buffer_.clear();
            offset_ = 0;
        }
        char chunk[65536];
        while (buffer_.size() - offset_ < wanted) {
            const std::size_t n = GC_TRY(process_.read(chunk, sizeof chunk));
            // End of output with a packet still incomplete is a protocol failure, not a clean end.
            if (n == 0)
                return fail("git receive-pack ended in the middle of the exchange");
            // Each chunk is charged to the guard under the caller's phase before it is kept, so a
            // limit stops the read before more is buffered.
            GC_TRY(guard_.spend(phase, n));
            buffer_.append(chunk, n);
        }
        return {};
    }

    PackProcess& process_;
    TransferGuard& guard_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

// refs keeps the advertised order; the set's transparent comparator lets offers() look up a
// string_view without copying.
struct Advertisement {
    std::vector<std::pair<std::string, git_oid>> refs;
    std::vector<git_oid> haves; // tips of the remote's alternates
    std::set<std::string, std::less<>> capabilities;

    // Linear search that returns the first ref with that exact name.
    std::optional<git_oid> find(std::string_view name) const {
        for (const auto& [ref, id] : refs)
            if (ref == name)
                return id;
        return std::nullopt;
    }
    bool offers(std::string_view capability) const { return capabilities.contains(capability); }
};

Error unreadable(std::string_view what) {
    return Error("git receive-pack sent an unreadable " + std::string(what));
}

// "<id> <name>[\0<capabilities>]" lines up to a flush packet.
Result<Advertisement> read_advertisement(PacketReader& reader) {
    // Packets are read until the flush that ends the advertisement.
    Advertisement advertised;
    bool first = true;
    for (;;) {
        auto packet = GC_TRY(reader.next(TransferPhase::Advertisement));
        if (!packet)
            return advertised;
        std::string_view line = *packet;
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        if (line.starts_with("ERR "))
            return fail("remote error: " + shown_remote_line(line.substr(4)));
        // A leading "version 1" line is skipped without clearing `first`, so the capabilities are
        // still taken from the next line.
        if (first && line == "version 1")
            continue;
        if (line.starts_with("shallow "))
            continue;
        if (first) {
            // Capabilities follow a NUL on the first reference line only.
            const auto nul = line.find('\0');
            if (nul != std::string_view::npos) {
                std::string_view caps = line.substr(nul + 1);
                line = line.substr(0, nul);
                while (!caps.empty()) {
                    const auto space = caps.find(' ');
                    // An empty piece, from a doubled space, is not stored: "a  b" yields "a" and
                    // "b".
                    if (space != 0)
                        advertised.capabilities.emplace(caps.substr(0, space));
                    caps = space == std::string_view::npos ? "" : caps.substr(space + 1);
                }
            }
            first = false;
        }
        git_oid id;
        // A line needs the hex id, a space and at least one character of name.
        if (line.size() < kHexLength + 2 || line[kHexLength] != ' ' ||
            git_oid_fromstrn(&id, line.data(), kHexLength) < 0)
            return std::unexpected(unreadable("reference advertisement"));
        const std::string_view name = line.substr(kHexLength + 1);
        // ".have" lines give tips to exclude, not refs; "capabilities^{}" is the placeholder an
        // empty repository advertises and is dropped.
        if (name == ".have")
            advertised.haves.push_back(id);
        else if (name != "capabilities^{}")
            advertised.refs.emplace_back(name, id);
    }
}

// Whether the remote's `remote_id` may become `local_id` without force, in
// libgit2's words when it may not.
Status check_fast_forward(git_repository* repository, const git_oid& local_id,
                          const git_oid& remote_id) {
    git_odb* raw = nullptr;
    if (int code = git_repository_odb(&raw, repository); code < 0)
        return std::unexpected(git_plain(code));
    OdbPtr odb(raw);
    // Without the remote tip's objects here no merge base can be computed, so the push is refused
    // with this text.
    if (!git_odb_exists(odb.get(), &remote_id)) {
        git_error_set_str(GIT_ERROR_REFERENCE,
                          "cannot push because a reference that you are trying to update on the "
                          "remote contains commits that are not present locally.");
        return std::unexpected(git_plain(GIT_ENONFASTFORWARD));
    }
    git_oid base;
    const int code = git_merge_base(&base, repository, &local_id, &remote_id);
    // A fast-forward means the merge base equals the remote tip; no common ancestor at all
    // (GIT_ENOTFOUND) is refused the same way.
    if (code == GIT_ENOTFOUND || (code == 0 && !git_oid_equal(&base, &remote_id))) {
        git_error_set_str(GIT_ERROR_REFERENCE, "cannot push non-fastforwardable reference");
        return std::unexpected(git_plain(GIT_ENONFASTFORWARD));
    }
    // Any other libgit2 failure is passed on as it is.
    if (code < 0)
        return std::unexpected(git_plain(code));
    return {};
}

// What git pack-objects --revs reads: the new tip, then "^<id>" for every
// tip the remote has that exists here.
Result<std::string> pack_input(git_repository* repository, const git_oid& local_id,
                               const Advertisement& advertised) {
    git_odb* raw = nullptr;
    if (int code = git_repository_odb(&raw, repository); code < 0)
        return std::unexpected(git_plain(code));
    OdbPtr odb(raw);
    // The first line names the new tip; each "^<id>" line excludes everything reachable from that
    // id.
    std::string input = hex(local_id) + "\n";
    std::set<std::string> excluded;
    auto exclude = [&](const git_oid& id) {
        // Zero ids, ids absent from this object database and repeats are skipped: two refs both at
        // X give a single "^X".
        if (!git_oid_is_zero(&id) && git_odb_exists(odb.get(), &id) &&
            excluded.insert(hex(id)).second)
            input += "^" + hex(id) + "\n";
    };
    for (const auto& [ref, id] : advertised.refs)
        exclude(id);
    for (const git_oid& id : advertised.haves)
        exclude(id);
    return input;
}

// Starts git pack-objects on the pack for `local_id`.
Result<std::shared_ptr<PackProcess>> start_pack(const LocalPush& push, const git_oid& local_id,
                                                const Advertisement& advertised,
                                                const std::shared_ptr<TransferGuard>& guard) {
    // --thin lets the pack use excluded objects as delta bases; --delta-base-offset is added only
    // when the remote offers ofs-delta.
    std::vector<std::string> arguments = {"pack-objects", "--revs", "--stdout", "--thin", "-q"};
    if (advertised.offers("ofs-delta"))
        arguments.push_back("--delta-base-offset");
    auto packer =
        GC_TRY(PackProcess::start(arguments, guard, git_repository_path(push.repository)));
    const std::string input = GC_TRY(pack_input(push.repository, local_id, advertised));
    // The whole rev list is written, then input is closed so pack-objects knows the list is
    // complete.
    GC_TRY(packer->write(input.data(), input.size()));
    packer->end_input();
    return packer;
}

// Streams the pack from git pack-objects into receive-pack.
Status send_pack(const LocalPush& push, PackProcess& packer, PackProcess& receiver,
                 const std::shared_ptr<TransferGuard>& guard) {
    // The pack header: "PACK", the version, then the number of objects.
    std::string header;
    // total is the object count from the pack header, read as a big-endian number from bytes 8 to
    // 11.
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
    char chunk[65536];
    for (;;) {
        // A cancel is noticed between chunks even when neither side waits.
        GC_TRY(guard->check());
        // Building the pack is our own work: only the writes are the remote's.
        const std::size_t n = GC_TRY(packer.read(chunk, sizeof chunk));
        if (n == 0)
            break;
        // The 12 header bytes may arrive across chunks, so they are gathered until complete; bytes
        // 00 00 01 2c give a total of 300.
        if (header.size() < 12) {
            header.append(chunk, std::min(n, 12 - header.size()));
            if (header.size() == 12)
                for (int i = 8; i < 12; ++i)
                    total = total << 8 | static_cast<unsigned char>(header[i]);
        }
        {
            // Only the write counts as waiting on the remote, so the guard's network time covers
            // just this step.
            TransferGuard::OnNetwork on_network(*guard);
            GC_TRY(receiver.write(chunk, n));
        }
        sent += n;
        // Sent objects are not counted, so progress reports 0 objects, the total and the bytes
        // sent so far.
        if (push.progress)
            push.progress(0, total, sent);
    }
    // The last call reports every object as sent.
    if (push.progress)
        push.progress(total, total, sent);
    return {};
}

// How receive-pack answered: whether it took the pack, and each reference's
// refusal (nothing for an accepted one).
struct Report {
    // unpack starts as "ok", so a push without report-status passes the unpack check.
    std::string unpack = "ok";
    std::vector<std::pair<std::string, std::optional<std::string>>> refs;
};

// Accepts "unpack <status>", "ok <ref>" and "ng <ref> [<reason>]"; any other line makes the report
// unreadable.
Status take_report_line(Report& report, std::string_view line) {
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.starts_with("unpack ")) {
        report.unpack = line.substr(7);
    } else if (line.starts_with("ok ")) {
        report.refs.emplace_back(line.substr(3), std::nullopt);
    } else if (line.starts_with("ng ")) {
        line.remove_prefix(3);
        const auto space = line.find(' ');
        // An "ng" line without a reason still records a refusal, with an empty text.
        report.refs.emplace_back(line.substr(0, space), space == std::string_view::npos
                                                            ? std::string()
                                                            : std::string(line.substr(space + 1)));
    } else {
        return std::unexpected(unreadable("status report"));
    }
    return {};
}

// The report, from side-band channel 1 when the side-band is spoken (channel
// 2 carries the server's messages, 3 its fatal error).
Result<Report> read_report(PacketReader& reader, bool sideband, RemoteMessages* messages) {
    // inner gathers channel-1 bytes until they form whole inner packets.
    Report report;
    std::string inner;
    for (;;) {
        auto packet = GC_TRY(reader.next(TransferPhase::Messages));
        // Without side-band each packet is a report line, and the flush ends the report.
        if (!sideband) {
            if (!packet)
                return report;
            GC_TRY(take_report_line(report, *packet));
            continue;
        }
        // With side-band the report ends at the inner flush, so an outer flush before it means the
        // report was cut short.
        if (!packet)
            return std::unexpected(unreadable("status report"));
        if (packet->empty())
            continue;
        const std::string_view data = std::string_view(*packet).substr(1);
        if ((*packet)[0] == 2) {
            if (messages)
                messages->take(data);
            continue;
        }
        if ((*packet)[0] == 3) {
            return fail("remote error: " + shown_remote_line(trim(data)));
        }
        // Data on any channel other than 2 or 3, channel 1 included, is appended to the inner
        // report.
        inner += data;
        // The report is itself packets inside channel 1.
        while (inner.size() >= 4) {
            const auto length = packet_length(std::string_view(inner).substr(0, 4));
            if (!length || (*length != 0 && *length <= 4))
                return std::unexpected(unreadable("status report"));
            // The inner flush ends the report; anything after it is not read.
            if (*length == 0)
                return report;
            // An incomplete inner packet waits for the next side-band packet.
            if (inner.size() < *length)
                break;
            GC_TRY(take_report_line(report, std::string_view(inner).substr(4, *length - 4)));
            inner.erase(0, *length);
        }
    }
}

// Moves the remote-tracking branch of `remote_ref` to `id`, as libgit2 and
// git do after a push.
Status update_tracking(const LocalPush& push, const git_oid& id) {
    // Without a tracking refspec there is nothing to move and the push still succeeds.
    if (!push.tracking_spec)
        return {};
    git_refspec* raw = nullptr;
    if (int code = git_refspec_parse(&raw, push.tracking_spec->c_str(), 1); code < 0)
        return std::unexpected(git_plain(code));
    RefspecPtr refspec(raw);
    Buf tracking;
    if (int code = git_refspec_transform(&tracking.value, refspec.get(), push.remote_ref.c_str());
        code < 0)
        return std::unexpected(git_plain(code));
    // force is set, so an existing tracking reference is overwritten.
    if (int code = git_reference_create(nullptr, push.repository, tracking.value.ptr, &id, 1,
                                        "update by push");
        code < 0)
        return std::unexpected(git_plain(code));
    return {};
}

} // namespace

Status push_to_local(const LocalPush& push, std::shared_ptr<TransferGuard> guard) {
    git_oid local_id;
    // A local reference that does not resolve fails before any process starts, with a message in
    // git's words.
    if (git_reference_name_to_id(&local_id, push.repository, push.local_ref.c_str()) < 0) {
        git_error_set_str(GIT_ERROR_REFERENCE,
                          ("src refspec " + push.local_ref + " does not match any").c_str());
        return std::unexpected(git_plain(GIT_ERROR));
    }

    std::shared_ptr<PackProcess> receiver;
    std::optional<PacketReader> reader;
    Advertisement advertised;
    {
        // Starting receive-pack and reading its advertisement both count as waiting on the remote.
        TransferGuard::OnNetwork on_network(*guard);
        receiver = GC_TRY(
            PackProcess::start({"receive-pack", repository_argument(push.remote_path)}, guard));
        // The reader is built only once the process exists, and it is reused later for the status
        // report.
        reader.emplace(*receiver, *guard);
        advertised = GC_TRY(read_advertisement(*reader));
    }
    git_oid remote_id{}; // zero: the remote has no such reference
    // A ref the remote lacks keeps the zero id, so the command creates it.
    if (auto found = advertised.find(push.remote_ref))
        remote_id = *found;

    // git_push_update takes non-const char pointers; the strings stay owned by `push` and outlive
    // the callback.
    git_push_update update{const_cast<char*>(push.local_ref.c_str()),
                           const_cast<char*>(push.remote_ref.c_str()), remote_id, local_id};
    if (push.before_sending)
        GC_TRY(push.before_sending(update));

    // Equal tips mean there is nothing to send.
    const bool up_to_date = git_oid_equal(&local_id, &remote_id);
    // The pack is under way while the history is checked: nothing reaches
    // the remote before the check has passed.
    std::shared_ptr<PackProcess> packer;
    if (!up_to_date)
        packer = GC_TRY(start_pack(push, local_id, advertised, guard));
    // A new remote reference (zero id) needs no fast-forward check.
    if (!up_to_date && !git_oid_is_zero(&remote_id))
        GC_TRY(check_fast_forward(push.repository, local_id, remote_id));

    // An update the remote already has counts as accepted, as in git.
    Report report;
    if (up_to_date) {
        // Nothing to send, as git push sends nothing: the remote's hooks do
        // not run.
        std::string flush;
        // A lone flush tells receive-pack there are no commands, and it ends.
        put_flush(flush);
        TransferGuard::OnNetwork on_network(*guard);
        GC_TRY(receiver->write(flush.data(), flush.size()));
        GC_TRY(receiver->finish());
    } else {
        const bool sideband = advertised.offers("side-band-64k");
        std::string capabilities;
        // Only capabilities the remote offers are requested, joined by spaces, such as
        // "report-status side-band-64k".
        for (const char* wanted : {"report-status", "side-band-64k", "quiet"})
            if (advertised.offers(wanted))
                capabilities += (capabilities.empty() ? "" : " ") + std::string(wanted);
        std::string commands;
        // The single command line is "<old> <new> <ref>\0<capabilities>", with old all zeros for a
        // new reference.
        put_packet(commands, hex(remote_id) + " " + hex(local_id) + " " + push.remote_ref + '\0' +
                                 capabilities);
        put_flush(commands);
        {
            TransferGuard::OnNetwork on_network(*guard);
            GC_TRY(receiver->write(commands.data(), commands.size()));
        }
        GC_TRY(send_pack(push, *packer, *receiver, guard));
        // Reading the report and waiting for receive-pack to end both count as waiting on the
        // remote.
        TransferGuard::OnNetwork on_network(*guard);
        if (advertised.offers("report-status"))
            report = GC_TRY(read_report(*reader, sideband, push.messages));
        else
            report.refs.emplace_back(push.remote_ref, std::nullopt);
        GC_TRY(receiver->finish());
    }

    // Any unpack status other than "ok" fails the push, whatever the per-ref lines say.
    if (report.unpack != "ok") {
        git_error_set_str(GIT_ERROR_NET, "unpacking the sent packfile failed on the remote");
        return std::unexpected(git_plain(GIT_ERROR));
    }
    // Any refusal fails the push; the tracking branch moves only when the update is up to date or
    // the report lists remote_ref as accepted.
    bool accepted = up_to_date;
    for (const auto& [ref, refusal] : report.refs) {
        if (refusal)
            return fail(push.messages ? push.messages->rejection(ref, *refusal)
                                      : "remote rejected " + ref + ": " + *refusal);
        accepted = accepted || ref == push.remote_ref;
    }
    return accepted ? update_tracking(push, local_id) : Status{};
}

} // namespace git_client
