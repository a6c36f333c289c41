// Starts tlvdap for each TLV51 debug session: the debug adapter is the kit's
// own program, spoken to over its standard input and output.
'use strict';

const vscode = require('vscode');

function activate(context) {
  const factory = {
    createDebugAdapterDescriptor() {
      const path = vscode.workspace.getConfiguration('tlv51').get('tlvdapPath') || 'tlvdap';
      return new vscode.DebugAdapterExecutable(path, ['--stdio']);
    },
  };
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('tlv51', factory));
}

function deactivate() {}

module.exports = { activate, deactivate };
