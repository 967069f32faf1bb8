# shellcheck shell=bash
# The configuration of a stock grid client (Debian's boinc-client) that runs
# abundia on this machine: the one writer of it, for the client harness
# (scripts/run-under-client.sh) and the hosts of the local grid
# (scripts/local-grid.sh). Sourced, not run.
#
# write_client_config DATA_DIR BASE_URL CHECKPOINT_SECONDS
#   DATA_DIR            the client's data directory (made if missing)
#   BASE_URL            the only server the client may reach, for example
#                       http://127.0.0.1:8080/ (a port nobody listens on for
#                       a client that never uses the network)
#   CHECKPOINT_SECONDS  the checkpoint period the client hands to the
#                       application (its disk_interval preference)
# Writes cc_config.xml (no remote GUI RPC, one CPU, no GPUs, results
# reported at once, the log flags the tests read), nvc_config.xml and
# global_prefs_override.xml (run always, never suspend), and a fresh GUI RPC
# password in gui_rpc_auth.cfg, readable by its owner only.
write_client_config() {
  local data=$1 base=$2 checkpoint=$3
  mkdir -p "$data"
  cat > "$data/cc_config.xml" <<XML
<cc_config>
  <log_flags>
    <task>1</task>
    <task_debug>1</task_debug>
    <sched_ops>1</sched_ops>
    <checkpoint_debug>1</checkpoint_debug>
  </log_flags>
  <options>
    <allow_remote_gui_rpc>0</allow_remote_gui_rpc>
    <ncpus>1</ncpus>
    <no_gpus>1</no_gpus>
    <report_results_immediately>1</report_results_immediately>
    <suppress_net_info>1</suppress_net_info>
    <network_test_url>$base</network_test_url>
  </options>
</cc_config>
XML
  cat > "$data/nvc_config.xml" <<XML
<nvc_config>
  <client_download_url>$base</client_download_url>
  <client_version_check_url>$base</client_version_check_url>
  <network_test_url>$base</network_test_url>
</nvc_config>
XML
  cat > "$data/global_prefs_override.xml" <<XML
<global_preferences>
  <disk_interval>$checkpoint</disk_interval>
  <run_if_user_active>1</run_if_user_active>
  <suspend_if_no_recent_input>0</suspend_if_no_recent_input>
  <suspend_cpu_usage>0</suspend_cpu_usage>
  <cpu_usage_limit>100</cpu_usage_limit>
  <max_ncpus_pct>100</max_ncpus_pct>
  <leave_apps_in_memory>0</leave_apps_in_memory>
  <cpu_scheduling_period_minutes>60</cpu_scheduling_period_minutes>
  <work_buf_min_days>0.01</work_buf_min_days>
  <work_buf_additional_days>0</work_buf_additional_days>
</global_preferences>
XML
  (umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' > "$data/gui_rpc_auth.cfg")
}
