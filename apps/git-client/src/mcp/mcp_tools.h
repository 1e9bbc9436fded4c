#pragma once
// The operations of the operation model as tools: names, input schemas
// generated from the operations' fields, annotations from their risk class.

#include "actions/operation.h"
#include "app/window/window_state.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

namespace git_client::mcp {

struct Tool {
    std::string name;      // "stage_file"
    std::string operation; // "StageFile"
    OperationGroup group;
    Risk risk;
};

// One tool per operation, in the operation model's order.
const std::vector<Tool>& tools();
const Tool* find_tool(std::string_view name);

// The "tools/list" entry of a tool: name, title, description, inputSchema,
// outputSchema, annotations.
nlohmann::json tool_json(const Tool& tool);

// A call's arguments as the operation's payload text; an error names the
// argument at fault. "confirm" is the call's own and never part of it.
std::expected<std::string, std::string> operation_payload(const Tool& tool,
                                                          const nlohmann::json& arguments);

// What a destructive operation would lose, in words, from the state the
// application shows now ("uncommitted changes to a.txt (+2 −1 lines)").
std::string what_is_lost(const WindowState& state, const GitClientOperation& op);

} // namespace git_client::mcp
