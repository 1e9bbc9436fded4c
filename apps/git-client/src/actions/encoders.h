#pragma once
// Encoders for the actions that take free text from the caller: each reads
// the text parameter "value" (empty when absent), copies it unchanged into
// its operation and encodes it under "git_client.operation".

#include "vesk_actions/action.h"

namespace git_client {

// Commit { message }
vesk_actions::Encoder commit_encoder();
// AmendCommit { message }
vesk_actions::Encoder amend_encoder();
// CreateBranch { name }
vesk_actions::Encoder create_branch_encoder();
// SaveStash { message, untracked }
vesk_actions::Encoder save_stash_encoder(bool untracked = false);
// RenameBranch { name, new_name = the text }
vesk_actions::Encoder rename_branch_encoder(std::string name);

} // namespace git_client
