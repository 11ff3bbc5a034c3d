// Upgrade scripts for saved buttons, one per release that renamed an action,
// a feedback or an option. None yet.
export const UpgradeScripts = []
