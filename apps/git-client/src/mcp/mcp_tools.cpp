/*
 * Turns every alternative of the GitClientOperation variant into an MCP tool and serves the tool's
 * schema, its call payload and its loss report. tools() builds the list once, pairing each variant
 * spec's name with the kGroup and kRisk constants of the variant alternative at the same position,
 * so the spec's variants and the variant's alternatives must stay in the same order. tool_json and
 * operation_payload both read the fields of the spec variant matching the tool, so the advertised
 * input schema and the argument checks agree. what_is_lost only reads the current WindowState and
 * returns an empty string when it has nothing to say.
 */
#include "mcp/mcp_tools.h"

#include "actions/tagged_json.h"
#include "app/window/window_ops.h"
#include "repository/branches.h"
#include "repository/text.h"

#include <map>
#include <utility>

namespace git_client::mcp {

namespace {

using nlohmann::json;

// "StageFile" → "stage_file".
std::string snake_case(std::string_view name) {
    // Every ASCII capital becomes its lowercase letter, preceded by '_' unless it is the first
    // character. For "StageFile", 'S' gives "s" and 'F' gives "_f", so the result is "stage_file".
    // Consecutive capitals each get their own underscore: "ABC" gives "a_b_c".
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            if (!out.empty())
                out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// What each operation does, for the agent choosing a tool.
const std::map<std::string_view, std::string_view>& descriptions() {
    // Built once, on the first call; the keys are operation names. tool_json sends an empty
    // description for an operation missing here.
    static const std::map<std::string_view, std::string_view> table{
        {"ShowChanges", "Show the Changes screen (staged, unstaged and untracked files)."},
        {"ShowHistory", "Show the History screen (the newest commits as a graph)."},
        {"ShowBranches", "Show the Branches & Remotes screen."},
        {"OpenChange", "Select a changed file and show its diff."},
        {"OpenCommit", "Select a commit of the history window and show its details; answers "
                       "with the files it changed against its first parent and, for a merge, "
                       "the files of its combined diff."},
        {"OpenCommitFile", "Show the diff of one file a commit changed; answers with the file "
                           "and its diff."},
        {"SearchHistory", "Search the whole history by message, author, id prefix and "
                          "\"path:\" prefix, case ignored; answers with the commits found."},
        {"StageAll", "Stage every change, untracked files included (git add -A)."},
        {"UnstageAll", "Unstage everything (the index becomes HEAD's tree again)."},
        {"StageFile", "Stage one file's changes (git add <path>); for a conflicted file, mark it "
                      "resolved. A file still holding conflict markers also needs "
                      "\"confirmed\": true."},
        {"UnstageFile", "Unstage one file (git restore --staged <path>)."},
        {"DiscardFile", "Throw away one file's work-tree changes; an untracked file is deleted. "
                        "Destructive: needs \"confirm\": true."},
        {"StageHunk", "Stage one hunk of a file's unstaged diff (as read from its diff "
                      "resource)."},
        {"UnstageHunk", "Unstage one hunk of a file's staged diff."},
        {"DiscardHunk", "Throw away one hunk of a file's work-tree changes. Destructive: needs "
                        "\"confirm\": true."},
        {"StageLines", "Stage single added or removed lines of one hunk of a file's unstaged "
                       "diff; the rest of the hunk stays unstaged."},
        {"UnstageLines", "Unstage single lines of one hunk of a file's staged diff."},
        {"DiscardLines", "Throw away single lines of one hunk of a file's work-tree changes. "
                         "Destructive: needs \"confirm\": true."},
        {"Commit", "Commit the staged changes with the configured identity and exactly this "
                   "message."},
        {"AmendCommit", "Replace the last commit with the staged changes and this message, "
                        "keeping its author and date (git commit --amend -m). A commit the "
                        "upstream already has also needs \"confirmed\": true."},
        {"CreateBranch", "Create a branch at HEAD and check it out."},
        {"CheckoutBranch", "Check out a branch (or detach HEAD at another revision); refuses to "
                           "overwrite local changes."},
        {"DeleteBranch", "Delete a local branch. Destructive: needs \"confirm\": true; a branch "
                         "holding commits nothing else reaches also needs \"confirmed\": true."},
        {"RenameBranch", "Rename a local branch; its upstream goes with it (git branch -m)."},
        {"SaveStash", "Stash the staged and unstaged changes of tracked files, and the "
                      "untracked files too with \"untracked\": true."},
        {"PopStash", "Apply a stash and drop it (git stash pop); a stash whose apply "
                     "conflicts is kept."},
        {"DropStash", "Throw away a stash. Destructive: needs \"confirm\": true."},
        {"ApplyStash", "Apply a stash (0 is the newest) without dropping it."},
        {"Fetch", "Fetch from a remote; reports progress."},
        {"Pull", "Fetch from a remote and fast-forward the current branch; reports progress."},
        {"Push", "Push the current branch to a remote; reports progress."},
        {"FetchAll", "Fetch every configured remote in turn (git fetch --all); one remote "
                     "failing does not stop the others, and the outcome names each remote."},
        {"AbortMerge", "Abort the merge in progress as git merge --abort does: the index and "
                       "the files it touched go back to HEAD. Destructive: needs \"confirm\": "
                       "true."},
    };
    return table;
}

// What an argument means, by field name.
std::string_view field_description(std::string_view field) {
    // Keyed by field name across all operations, so a field such as "path" has the same text in
    // every tool that has it.
    static const std::map<std::string_view, std::string_view> table{
        {"path", "Path of the file relative to the working tree, as listed in the status "
                 "resource."},
        {"area", "Which list the file is in: \"staged\", \"unstaged\" or \"untracked\"."},
        {"id", "Full commit id, as listed in the history resource."},
        {"message", "The message, used exactly as given."},
        {"query", "Words to find, with \"path:dir\" for commits that changed something there; "
                  "empty ends the search."},
        {"name", "Branch name."},
        {"confirmed", "Go ahead although it rewrites or loses commits: a branch holding "
                      "commits nothing else has, a commit already pushed."},
        {"index", "Stash position, 0 for the newest."},
        {"new_name", "The branch's new name."},
        {"untracked", "Also stash (and remove) the untracked files."},
        {"hunk", "Hunk position in the file's diff, 0 for the first."},
        {"header", "The hunk's \"@@\" line as read; the call is refused when the hunk there "
                   "is no longer the one read."},
        {"remote", "Remote name, for example \"origin\"."},
        {"lines", "Positions of added or removed lines below the hunk's \"@@\" line (1 is "
                  "the first line under it), as numbers and ranges: \"2,5-7\"."},
    };
    // An unknown field gives an empty view, which tool_json takes as no description.
    auto it = table.find(field);
    return it == table.end() ? std::string_view() : it->second;
}

// The pack expands once per alternative index, so the result holds one (group, risk) pair per
// alternative, in variant order. Every alternative must declare static kGroup and kRisk members
// for this to compile.
template <std::size_t... I>
std::vector<std::pair<OperationGroup, Risk>> classes(std::index_sequence<I...>) {
    return {{std::variant_alternative_t<I, GitClientOperation>::kGroup,
             std::variant_alternative_t<I, GitClientOperation>::kRisk}...};
}

// Linear search by operation name. When no variant has that name, the first variant is returned.
// Tools built by tools() always take their name from a variant.
const tagged::VariantSpec& variant_of(const Tool& tool) {
    for (const auto& variant : operation_spec().variants)
        if (variant.name == tool.operation)
            return variant;
    return operation_spec().variants.front();
}

// U64 also gets "minimum": 0, so the schema states the same range that has_type checks. A value
// outside the three enumerators gets an empty schema.
json field_schema(tagged::FieldType type) {
    switch (type) {
    case tagged::FieldType::Text:
        return {{"type", "string"}};
    case tagged::FieldType::Bool:
        return {{"type", "boolean"}};
    case tagged::FieldType::U64:
        return {{"type", "integer"}, {"minimum", 0}};
    }
    return json::object();
}

// U64 accepts a value stored as unsigned, or a signed integer that is not negative. 3 passes and
// -1 fails. 2.0 is a floating-point number, so it fails even though it has no fraction.
bool has_type(const json& value, tagged::FieldType type) {
    switch (type) {
    case tagged::FieldType::Text:
        return value.is_string();
    case tagged::FieldType::Bool:
        return value.is_boolean();
    case tagged::FieldType::U64:
        return value.is_number_unsigned() ||
               (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    }
    return false;
}

// Wording for the "must be ..." error of operation_payload, matching field_schema case by case.
const char* type_word(tagged::FieldType type) {
    switch (type) {
    case tagged::FieldType::Text:
        return "a string";
    case tagged::FieldType::Bool:
        return "a boolean";
    case tagged::FieldType::U64:
        return "a non-negative integer";
    }
    return "a value";
}

// Calling again changes nothing more: reading, moving the view, staging or
// unstaging what is already so, checking out the branch already out.
bool idempotent(const Tool& tool) {
    static const std::vector<std::string_view> names{"StageAll",    "UnstageAll",
                                                     "StageFile",   "UnstageFile",
                                                     "CheckoutBranch"};
    return tool.risk == Risk::Read ||
           std::find(names.begin(), names.end(), tool.operation) != names.end();
}

} // namespace

const std::vector<Tool>& tools() {
    // The lambda runs once, so the returned reference and the Tool pointers handed out by
    // find_tool stay valid for the rest of the program.
    static const std::vector<Tool> list = [] {
        std::vector<Tool> out;
        // kinds[i] is paired with variants[i] purely by position.
        const auto kinds = classes(std::make_index_sequence<std::variant_size_v<GitClientOperation>>());
        const auto& variants = operation_spec().variants;
        for (std::size_t i = 0; i < variants.size(); ++i)
            out.push_back(Tool{snake_case(variants[i].name), std::string(variants[i].name),
                               kinds[i].first, kinds[i].second});
        return out;
    }();
    return list;
}

// Looks tools up by their snake_case name ("stage_file", not "StageFile"). An unknown name gives
// nullptr.
const Tool* find_tool(std::string_view name) {
    for (const Tool& tool : tools())
        if (tool.name == name)
            return &tool;
    return nullptr;
}

json tool_json(const Tool& tool) {
    json properties = json::object();
    json required = json::array();
    // Each spec field becomes a property. Fields that are not optional are listed in "required".
    for (const tagged::FieldSpec& field : variant_of(tool).fields) {
        json schema = field_schema(field.type);
        if (auto text = field_description(field.name); !text.empty())
            schema["description"] = text;
        properties[std::string(field.name)] = std::move(schema);
        if (!field.optional)
            required.push_back(field.name);
    }
    // "confirm" is only offered to destructive tools and is not a spec field. operation_payload
    // accepts it for those tools and leaves it out of the payload.
    if (tool.risk == Risk::Destructive)
        properties["confirm"] = {
            {"type", "boolean"},
            {"description", "Must be true: the call throws data away, and says what it lost."}};
    json input = {{"type", "object"}, {"properties", std::move(properties)}};
    // An empty "required" array is left out rather than sent.
    if (!required.empty())
        input["required"] = std::move(required);
    // additionalProperties false matches operation_payload, which rejects any key that is not a
    // spec field or an allowed "confirm".
    input["additionalProperties"] = false;

    // The same output schema is sent for every tool. Only "outcome" is required.
    const json output = {
        {"type", "object"},
        {"properties",
         {{"outcome",
           {{"type", "string"},
            {"enum", {"done", "failed", "refused"}},
            {"description", "done: carried out; failed: the operation failed and changed "
                            "nothing it reports; refused: not run (a destructive call "
                            "without confirmation)."}}},
          {"message", {{"type", "string"}}},
          {"lost", {{"type", "string"}, {"description", "What a destructive call threw away."}}},
          {"result",
           {{"description", "What a reading call answers: a commit's files, a file's diff, "
                            "the commits a search found."}}}}},
        {"required", {"outcome"}}};

    const auto& text = descriptions();
    auto description = text.find(tool.operation);
    // readOnlyHint and destructiveHint come straight from the risk class. openWorldHint is set
    // only for the Remote group.
    return {{"name", tool.name},
            {"title", tool.operation},
            {"description", description == text.end() ? std::string_view() : description->second},
            {"inputSchema", std::move(input)},
            {"outputSchema", output},
            {"annotations",
             {{"title", tool.operation},
              {"readOnlyHint", tool.risk == Risk::Read},
              {"destructiveHint", tool.risk == Risk::Destructive},
              {"idempotentHint", idempotent(tool)},
              {"openWorldHint", tool.group == OperationGroup::Remote}}}};
}

// Works in two passes. The first pass rejects any key the operation does not know. The second
// walks the spec fields in order, checking presence and type, and copies each value into the
// payload. The first problem found is the one reported.
std::expected<std::string, std::string> operation_payload(const Tool& tool,
                                                          const json& arguments) {
    if (!arguments.is_object())
        return std::unexpected("arguments must be an object");
    const tagged::VariantSpec& variant = variant_of(tool);
    for (const auto& [key, value] : arguments.items()) {
        // Only the type of "confirm" is checked here, not its value. For a tool that is not
        // destructive, "confirm" falls through to the unknown-argument check.
        if (key == "confirm" && tool.risk == Risk::Destructive) {
            if (!value.is_boolean())
                return std::unexpected("argument 'confirm' must be a boolean");
            continue;
        }
        bool known = false;
        // The fold keeps scanning after a match, so the result is the same whatever position the
        // matching field has.
        for (const auto& field : variant.fields)
            known = known || field.name == key;
        if (!known)
            return std::unexpected("unknown argument '" + key + "' for " + tool.name);
    }
    json fields = json::object();
    for (const tagged::FieldSpec& field : variant.fields) {
        const std::string name(field.name);
        auto it = arguments.find(name);
        // An optional field that is absent is simply left out. For example, a destructive tool
        // called with {"confirm": "yes"} fails in the first pass with "argument 'confirm' must be
        // a boolean".
        if (it == arguments.end()) {
            if (field.optional)
                continue;
            return std::unexpected("missing argument '" + name + "' for " + tool.name);
        }
        if (!has_type(*it, field.type))
            return std::unexpected("argument '" + name + "' must be " + type_word(field.type));
        fields[name] = *it;
    }
    // An operation without fields becomes a bare JSON string, such as "StageAll". One with fields
    // becomes an object keyed by the operation, such as {"StageFile":{"path":"a.txt"}}.
    json payload = variant.fields.empty() ? json(tool.operation)
                                          : json{{tool.operation, std::move(fields)}};
    // The dump is compact. The strict error handler makes it throw on invalid UTF-8 in a string,
    // instead of replacing or skipping the bytes.
    return payload.dump(-1, ' ', false, json::error_handler_t::strict);
}

// Each destructive operation is handled in its own branch. Any other operation, or a target not
// found in the current state, gives an empty string.
std::string what_is_lost(const WindowState& state, const GitClientOperation& op) {
    // Untracked entries are checked first; such a file is reported as a whole file, since
    // discarding it deletes it. For an unstaged entry the line counts come from the status
    // snapshot.
    if (const auto* discard = std::get_if<operation::DiscardFile>(&op)) {
        for (const StatusEntry& entry : state.snapshot.untracked)
            if (entry.path == discard->path)
                return "untracked file " + display_path(entry.path);
        for (const StatusEntry& entry : state.snapshot.unstaged)
            if (entry.path == discard->path)
                return "uncommitted changes to " + display_path(entry.path) + " (+" +
                       std::to_string(entry.additions) + " \u2212" +
                       std::to_string(entry.deletions) + " lines)";
        return {};
    }
    if (const auto* discard = std::get_if<operation::DiscardHunk>(&op)) {
        // A missing diff or a hunk index past the end gives an empty string rather than an
        // out-of-range read.
        const FileDiff* diff = find_diff(state.diffs, discard->path, false);
        if (!diff || discard->hunk >= diff->hunks.size())
            return {};
        const DiffHunk& hunk = diff->hunks[discard->hunk];
        std::uint32_t added = 0, removed = 0;
        // The range is half-open, [first_line, end_line). For lines Added, Context, Removed,
        // Added, the text ends "(+2 −1 lines)".
        for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) {
            added += diff->lines[i].kind == DiffLineKind::Added;
            removed += diff->lines[i].kind == DiffLineKind::Removed;
        }
        return "hunk " + std::to_string(discard->hunk) + " of " + display_path(discard->path) +
               " (+" + std::to_string(added) + " \u2212" + std::to_string(removed) + " lines)";
    }
    // The line selection is repeated as the caller gave it, for example "2,5-7". It is not checked
    // against the diff here.
    if (const auto* discard = std::get_if<operation::DiscardLines>(&op))
        return "lines " + discard->lines + " of hunk " + std::to_string(discard->hunk) + " of " +
               display_path(discard->path);
    if (const auto* drop = std::get_if<operation::DropStash>(&op)) {
        // Matches the stash's own index field, not its position in the list.
        for (const StashEntry& stash : state.snapshot.stashes)
            if (stash.index == drop->index)
                return "stash@{" + std::to_string(stash.index) + "}: " + stash.message;
        return {};
    }
    if (std::holds_alternative<operation::AbortMerge>(op)) {
        // Counts the unstaged entries marked Conflicted, then chooses singular or plural: one
        // gives "in 1 file" and three give "in 3 files".
        std::size_t conflicts = 0;
        for (const StatusEntry& entry : state.snapshot.unstaged)
            conflicts += entry.kind == ChangeKind::Conflicted ? 1 : 0;
        return "the merge of " + state.snapshot.operation.subject + " with its staged result" +
               (conflicts ? " and the conflict resolutions in " + std::to_string(conflicts) +
                                " file" + (conflicts == 1 ? "" : "s")
                          : std::string());
    }
    if (const auto* remove = std::get_if<operation::DeleteBranch>(&op)) {
        std::string text = "branch " + remove->name;
        // Only a local branch of that name adds its tip. A remote-tracking branch with the same
        // name is skipped.
        for (const BranchEntry& branch : state.snapshot.branches)
            if (!branch.is_remote && branch.name == remove->name)
                text += " at " + branch.tip;
        // The count needs a repository path. A failed count, or a count of zero, adds nothing; 2
        // adds " and 2 commits only it held".
        if (state.repository_path)
            if (auto commits = commits_only_on_branch(*state.repository_path, remove->name);
                commits && *commits > 0)
                text += " and " + commit_count_text(*commits) + " only it held";
        return text;
    }
    return {};
}

} // namespace git_client::mcp
