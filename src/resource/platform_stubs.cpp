// The stub functions, the name lists of the stub built-ins and the two
// registrars that bind only stubs.
#include "resource/platform_stubs.h"

#include "core/debug_console.h"
#include "data/ds_grid_builtins.h"
#include "render/vertex_builtins.h"
#include "value/arg_fetchers.h"

// Answers a real 0 whatever the arguments are. The parameters are unnamed because none is read, so
// the function can stand behind a name with any argument count.
void extension_stubfunc_real(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The old value is released before the new one is written, since writing over a string or
    // another held value would lose the only handle to it. The other stubs that give an answer
    // follow the same order.
    FreeRValue(&result);
    InitReal(result, 0.0);
}

// The text counterpart of extension_stubfunc_real, for functions whose callers expect a string:
// concatenating or measuring the answer works, where a real 0 would be of the wrong kind.
void extension_stubfunc_string(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FreeRValue(&result);
    SetStringRValue(&result, "");
}

// Answers -1 where extension_stubfunc_real answers 0. In a script condition the two both count as
// false, as only values above 0.5 are true, but a comparison such as "== 0" tells them apart, so
// swapping one for the other changes what scripts see.
void PlatformStub(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FreeRValue(&result);
    InitReal(result, -1.0);
}

// Binds one function to every name of a list, each with its own argument count. The function is
// not told under which name it was called, so lists that need a different answer or message need a
// different function, and the messages below speak of a whole family and never of one built-in. An
// empty span registers nothing.
void AddStubFunctions(std::span<const StubName> names, TRoutine function)
{
    // The name pointers come from string literals, which live as long as the program, so they stay
    // valid even if they are kept after this loop. The count is passed on unchanged, including the
    // -1 that some entries carry, and neither names nor counts are checked for repeats or range.
    for (const StubName& n : names) AddBuiltinFunction(n.name, function, n.argc);
}

namespace {

// Prints its message and leaves the result untouched, unlike the Windows stubs below, which set it
// to 0. A script that uses the answer gets whatever the caller had put in the result before the
// call.
void IAPDeprecatedStub(RValue&, CInstance*, CInstance*, int, RValue*)
{
    OutputConsole->Output("IAP routine has been deprecated. Please see Helpdesk for more details. \n");
}

// Prints on every call, with no once-only guard, so a script that calls such a built-in each step
// fills the console with the line. The answer is a real 0, the same as for the UWP stub; only the
// message differs.
void Win8NotSupportedStub(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    OutputConsole->Output("Windows8 functionality not supported\n");
    FreeRValue(&result);
    InitReal(result, 0.0);
}

// Kept apart from Win8NotSupportedStub so that the console names the right family. Since a stub
// cannot see the name it was called by, one shared function could not choose between the two
// messages.
void UWPNotSupportedStub(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    OutputConsole->Output("Windows UWP functionality not supported\n");
    FreeRValue(&result);
    InitReal(result, 0.0);
}

// Each entry is a script-visible name and its argument count, so the spelling is part of the
// interface: a changed letter makes scripts that use the old name fail to find it.
// achievement_login_status is not here but in a list of its own, which lets a registrar bind it
// separately or to another function. The counts run from 0 up to the 5 of
// achievement_send_challenge.
const StubName kPushAndAchievementNames[] = {
    {"push_local_notification", 4}, {"push_get_first_local_notification", 1}, {"push_get_next_local_notification", 1},
    {"push_cancel_local_notification", 1}, {"push_get_application_badge_number", 0},
    {"push_set_application_badge_number", 1}, {"achievement_available", 0}, {"achievement_post_score", 2},
    {"achievement_post", 2}, {"achievement_increment", 2}, {"achievement_event", 1}, {"achievement_login", 0},
    {"achievement_logout", 0}, {"achievement_reset", 0}, {"achievement_show_achievements", 0},
    {"achievement_show", 2}, {"achievement_show_leaderboards", 0}, {"achievement_load_friends", 0},
    {"achievement_load_leaderboard", 4}, {"achievement_get_pic", 1}, {"achievement_get_info", 1},
    {"achievement_load_progress", 0}, {"achievement_send_challenge", 5}, {"achievement_get_challenges", 0},
    {"achievement_show_challenge_notifications", 3},
};
// The extended forms have their own counts: clickable_add takes 6 and clickable_add_ext 8, while
// clickable_change takes 4 and clickable_change_ext 5. They are separate entries, not one entry
// with optional arguments.
const StubName kClickableNames[] = {
    {"clickable_add", 6}, {"clickable_add_ext", 8}, {"clickable_change", 4}, {"clickable_change_ext", 5},
    {"clickable_delete", 1}, {"clickable_exists", 1}, {"clickable_set_style", 2},
};
// A list with a single entry still goes through a span, so it is registered by the same
// AddStubFunctions call as the long lists.
const StubName kAchievementLoginNames[] = {
    {"achievement_login_status", 0},
};
// Both spellings, color and colour, need an entry, as nothing here maps one to the other; a count
// changed for one has to be changed for its twin. winphone_tile_cycle_images is the one entry with
// -1, and winphone_tile_wide_content the one with 2; the others take 1.
const StubName kWinPhoneNames[] = {
    {"winphone_tile_title", 1}, {"winphone_tile_count", 1}, {"winphone_tile_back_title", 1},
    {"winphone_tile_back_content", 1}, {"winphone_tile_back_content_wide", 1}, {"winphone_tile_front_image", 1},
    {"winphone_tile_front_image_small", 1}, {"winphone_tile_front_image_wide", 1}, {"winphone_tile_back_image", 1},
    {"winphone_tile_back_image_wide", 1}, {"winphone_tile_background_color", 1},
    {"winphone_tile_background_colour", 1}, {"winphone_tile_icon_image", 1}, {"winphone_tile_small_icon_image", 1},
    {"winphone_tile_wide_content", 2}, {"winphone_tile_cycle_images", -1},
    {"winphone_tile_small_background_image", 1},
};
// The prefix does not tell which stub a name gets. The uwp_ names in this list, such as
// uwp_suspend, are bound by whoever registers kConsoleStubs, while those in kUwpNames always get
// the stub that prints a message. Nor do twins always agree: xboxone_matchmaking_create has a
// count of 4 but xboxlive_matchmaking_create has -1, and the find pair has 3 and -1, so copying a
// count from one family to the other can be wrong. Compare the entries one by one when editing.
const StubName kConsoleNames[] = {
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"ps4_touchpad_mouse_enable", 1},
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_gamedisplayname_for_user", 1}, {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1}, {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1}, {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2}, {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4}, {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_verify_string_async", 2}, {"xboxone_generate_player_session_id", 0}, {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0}, {"xboxone_get_file_error", 0}, {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0}, {"xboxone_is_constrained", 0}, {"xboxone_suspend", 0}, {"xboxone_show_help", 1},
    {"xboxone_check_privilege", 3}, {"xboxone_fire_event", -1}, {"xboxone_get_stats_for_user", -1},
    {"xboxone_stats_setup", 2}, {"xboxone_stats_set_stat_real", 3}, {"xboxone_stats_set_stat_int", 3},
    {"xboxone_stats_set_stat_string", 3}, {"xboxone_stats_delete_stat", 2}, {"xboxone_stats_get_stat", 2},
    {"xboxone_stats_get_stat_names", 1}, {"xboxone_stats_add_user", 1}, {"xboxone_stats_remove_user", 1},
    {"xboxone_stats_flush_user", 2}, {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7}, {"xboxone_achievements_set_progress", 3},
    {"xboxone_get_achievement", 2}, {"xboxseriesxs_set_high_frame_rate", 1}, {"xboxseriesxs_get_high_frame_rate", 0},
    {"xboxseriesxs_supports_high_frame_rate", 0}, {"xboxone_streaming_is_enabled", 0},
    {"xboxone_streaming_set_show_controls", 1}, {"xboxone_streaming_get_show_controls", 0},
    {"xboxone_streaming_get_info", 0}, {"xboxone_set_rich_presence", 3}, {"xboxone_update_recent_players", 2},
    {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3}, {"xboxone_matchmaking_start", 1},
    {"xboxone_matchmaking_stop", 1}, {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1}, {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2}, {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_matchmaking_join_session", 3}, {"xboxone_matchmaking_set_find_timeout", 1},
    {"xboxone_chat_add_user_to_channel", 2}, {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 2}, {"xboxone_chat_get_muted", 1}, {"xboxone_chat_add_user", 1},
    {"xboxone_chat_remove_user", 1}, {"xboxone_chat_set_communication_relationship", 3},
    {"xboxone_set_service_configuration_id", 1}, {"xboxone_read_player_leaderboard", 4},
    {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1}, {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1}, {"xboxlive_user_is_guest", 1}, {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1}, {"xboxlive_user_is_remote", 1}, {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1}, {"xboxlive_gamertag_for_user", -1}, {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1}, {"xboxlive_gamerscore_for_user", 1}, {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1}, {"xboxlive_pad_count_for_user", 1}, {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2}, {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4}, {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_verify_string_async", 2}, {"xboxlive_get_store_id", 2}, {"xboxlive_get_token_and_signature", -1},
    {"xboxlive_generate_player_session_id", 0}, {"xboxlive_read_player_leaderboard", 4},
    {"xboxlive_achievement_show_achievements", 0}, {"xboxlive_achievement_load_friends", 0},
    {"xboxlive_achievement_load_leaderboard", 4}, {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0}, {"xboxlive_get_file_error", 0}, {"uwp_was_terminated", 0},
    {"uwp_is_suspending", 0}, {"uwp_is_constrained", 0}, {"uwp_suspend", 0}, {"uwp_show_help", 1},
    {"uwp_check_privilege", 3}, {"xboxlive_fire_event", -1}, {"xboxlive_get_stats_for_user", -1},
    {"xboxlive_stats_setup", 2}, {"xboxlive_stats_set_stat_real", 3}, {"xboxlive_stats_set_stat_int", 3},
    {"xboxlive_stats_set_stat_string", 3}, {"xboxlive_stats_delete_stat", 2}, {"xboxlive_stats_get_stat", 2},
    {"xboxlive_stats_get_stat_names", 1}, {"xboxlive_stats_add_user", 1}, {"xboxlive_stats_remove_user", 1},
    {"xboxlive_stats_flush_user", 2}, {"xboxlive_stats_get_leaderboard", 6},
    {"xboxlive_stats_get_social_leaderboard", 7}, {"xboxlive_achievements_set_progress", 3},
    {"xboxlive_set_rich_presence", 3}, {"xboxlive_matchmaking_create", -1}, {"xboxlive_matchmaking_find", -1},
    {"xboxlive_matchmaking_start", 1}, {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1}, {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3}, {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4}, {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_matchmaking_set_find_timeout", 1}, {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2}, {"xboxlive_chat_set_muted", 2}, {"xboxlive_chat_get_muted", 1},
    {"xboxlive_chat_add_user", 1}, {"xboxlive_chat_remove_user", 1},
    {"xboxlive_chat_set_communication_relationship", 3}, {"xboxlive_set_service_configuration_id", 1},
    {"ms_iap_DownloadAndInstallPackages", 2}, {"ms_iap_EnumeratePackages", 2}, {"ms_iap_MountPackage", 1},
    {"ms_iap_QueryAssociatedProducts", 2}, {"ms_iap_QueryConsumableBalanceRemaining", 2},
    {"ms_iap_QueryProductForCurrentGame", 1}, {"ms_iap_QueryProductForPackage", 3}, {"ms_iap_QueryProducts", 4},
    {"ms_iap_ReportConsumableFulfillment", 4}, {"ms_iap_ShowAssociatedProductsUI", 3},
    {"ms_iap_ShowProductPageUI", 2}, {"ms_iap_ShowPurchaseUI", 4}, {"ms_iap_ShowRateAndReviewUI", 1},
    {"ms_iap_ShowRedeemTokenUI", 4}, {"ms_iap_UnmountPackage", 1}, {"psn_save_data_backup", 2},
    {"psn_get_leaderboard_score_range", 4}, {"psn_default_user_name", 0}, {"psn_name_for_pad", 1},
    {"psn_age_level_for_pad", 1}, {"psn_account_id_for_pad", 1}, {"psn_unlock_trophy", 2},
    {"psn_get_trophy_unlock_state", 1}, {"psn_init_np_libs", 3}, {"psn_exit_np_libs", 0},
    {"psn_get_leaderboard_score", 2}, {"psn_post_leaderboard_score", 3}, {"psn_post_leaderboard_score_comment", 4},
    {"psn_check_np_availability", 2}, {"psn_tick_error_dialog", 0}, {"psn_get_friends_scores", 4},
    {"psn_name_for_user", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1},
    {"matchmaking_reset_create_params", 0}, {"matchmaking_add_create_param", 2}, {"matchmaking_session_create", 2},
    {"matchmaking_session_get_users", 1}, {"matchmaking_session_get_owner", 1}, {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1}, {"matchmaking_session_set_hidden", 1}, {"matchmaking_reset_find_params", 0},
    {"matchmaking_add_find_param", 3}, {"matchmaking_session_find", 0}, {"matchmaking_session_join", 1},
    {"matchmaking_session_leave", 1}, {"matchmaking_session_update", 1}, {"matchmaking_start", 2},
    {"matchmaking_stop", 0}, {"matchmaking_session_invite_start", 1}, {"matchmaking_send_invites_no_ui", 4},
    {"matchmaking_send_invites", 3}, {"matchmaking_tick_invites", 0}, {"matchmaking_join_invite", 1},
    {"psn_matchmaking_create_game_session", 0}, {"psn_np_commerce_dialog_open", 3},
    {"psn_np_commerce_dialog_tick", 0}, {"psn_np_notify_plus_feature", 3}, {"psn_set_content_restriction", 1},
    {"psn_load_modules", 0}, {"psn_get_avatar_url", 1}, {"psn_get_tus_data", 2}, {"psn_set_tus_data", 4},
    {"psn_get_tus_variable", 2}, {"psn_set_tus_variable", 3}, {"psn_delete_tus_data", 2},
    {"psn_content_restriction_add", 2}, {"psn_mask_profanity", 1}, {"psn_tick", 0}, {"psn_init_trophy", 1},
    {"psn_init_leaderboard", 1}, {"psn_np_status", 1}, {"psn_show_error_dialog", 1}, {"ps4_gamepad_reset_color", 1},
    {"ps4_gamepad_reset_colour", 1}, {"vmq_start_movie_recording", 4}, {"vmq_stop_movie_recording", 1},
    {"vmq_pause_movie_recording", 0}, {"vmq_resume_movie_recording", 0},
};
// The vmq_ names are split over two lists: the movie recording ones are at the end of
// kConsoleNames, and these two are apart so that they can be registered on their own. A search by
// prefix therefore has to cover both.
const StubName kAdNames[] = {
    {"vmq_rewarded_ad", 6}, {"vmq_payment", 2},
};
// psn_account_id_for_pad also stands in kConsoleNames, with the same count of 1, so a change to
// its count has to be made in both lists. The gamepad colour reset has an entry for each spelling,
// both with 1. The trigger effect setters differ by effect: off takes 2, feedback 3, weapon and
// vibration 5.
const StubName kConsoleLaterNames[] = {
    {"ps5_share_features_enable", 1}, {"ps5_share_features_disable", 1}, {"ps5_gamepad_reset_color", 1},
    {"ps5_gamepad_reset_colour", 1}, {"ps5_gamepad_set_vibration_mode", 2}, {"ps5_gamepad_set_trigger_effect_off", 2},
    {"ps5_gamepad_set_trigger_effect_feedback", 3}, {"ps5_gamepad_set_trigger_effect_weapon", 5},
    {"ps5_gamepad_set_trigger_effect_vibration", 5}, {"ps5_gamepad_get_trigger_effect_state", 2},
    {"ps5_set_high_frame_rate", 1}, {"psn_account_id_for_pad", 1}, {"psn_communication_restriction_status", 1},
    {"psn_post_uds_event", 3},
};
// Several names come in color and colour pairs, singular and plural, and each pair must keep equal
// counts: 2 for the singular setters, 1 for the plural ones. Related calls may still differ:
// switch_controller_set_gyro_zero_drift_mode takes 2 while its getter takes 3, so a count cannot
// be derived from the name. Entries with -1, such as switch_controller_acceleration and
// switch_show_store, hand that value to AddBuiltinFunction like any other count.
const StubName kSwitchNames[] = {
    {"switch_get_operation_mode", 0}, {"switch_get_performance_mode", 0}, {"switch_set_performance_config", 2},
    {"switch_set_cpu_boost_mode", 1}, {"switch_get_performance_config", 1},
    {"switch_language_get_desired_language", 0}, {"switch_set_local_network_mode", 1},
    {"switch_controller_vibration_permitted", 0}, {"switch_controller_show_strap_guide", 0},
    {"switch_controller_support_show", 0}, {"switch_controller_support_set_defaults", 0},
    {"switch_controller_support_set_all", 8}, {"switch_controller_support_set_identification_color", 2},
    {"switch_controller_support_set_identification_colour", 2}, {"switch_controller_support_set_show_explain_text", 1},
    {"switch_controller_support_set_show_identification_colors", 1},
    {"switch_controller_support_set_show_identification_colours", 1},
    {"switch_controller_support_set_left_justify", 1}, {"switch_controller_support_set_permit_joycon_dual", 1},
    {"switch_controller_support_set_singleplayer_only", 1}, {"switch_controller_support_set_maintain_connections", 1},
    {"switch_controller_support_set_player_min", 1}, {"switch_controller_support_set_player_max", 1},
    {"switch_controller_support_set_explain_text", 2}, {"switch_controller_support_get_player_count", 0},
    {"switch_controller_support_get_selected_id", 0}, {"switch_controller_joycon_set_holdtype", 1},
    {"switch_controller_joycon_get_holdtype", 0}, {"switch_controller_joycon_left_connected", 1},
    {"switch_controller_joycon_right_connected", 1}, {"switch_controller_set_supported_styles", 1},
    {"switch_controller_get_supported_styles", 0}, {"switch_controller_set_handheld_activation_mode", 1},
    {"switch_controller_get_handheld_activation_mode", 0}, {"switch_controller_vibrate_hd", 6},
    {"switch_controller_acceleration", -1}, {"switch_controller_angular_velocity", -1},
    {"switch_controller_direction", -1}, {"switch_controller_angle", -1}, {"switch_controller_is_at_rest", -1},
    {"switch_controller_get_sixaxis_handle_count", 1}, {"switch_controller_set_gyro_zero_drift_mode", 2},
    {"switch_controller_get_gyro_zero_drift_mode", 3}, {"switch_controller_is_sensor_fusion_enabled", 2},
    {"switch_controller_enable_sensor_fusion", 3}, {"switch_controller_set_sensor_fusion_params", 4},
    {"switch_controller_get_sensor_fusion_params", 2}, {"switch_controller_reset_sensor_fusion_params", 2},
    {"switch_screenshot_disable", 0}, {"switch_screenshot_enable", 0}, {"switch_screenshot_set_orientation", 1},
    {"switch_recording_enable", 0}, {"switch_recording_disable", 0}, {"switch_save_data_mount", 1},
    {"switch_save_data_commit", 0}, {"switch_save_data_unmount", 0}, {"switch_theme_set", 1},
    {"switch_add_ssl_certificate", 2}, {"switch_set_net_autoconnect", 1}, {"switch_accounts_get_accounts", 0},
    {"switch_accounts_get_nickname", 1}, {"switch_accounts_get_handle", 1},
    {"switch_accounts_open_preselected_user", 0}, {"switch_accounts_open_user", 1}, {"switch_accounts_close_user", 1},
    {"switch_accounts_login_user", 1}, {"switch_accounts_is_user_open", 1}, {"switch_accounts_is_user_online", 1},
    {"switch_accounts_select_account", -1}, {"switch_accounts_get_online_token", 1},
    {"switch_accounts_network_service_available", 1}, {"switch_irsensor_get_mode", 1}, {"switch_irsensor_set_mode", 2},
    {"switch_accounts_get_netid", 1}, {"switch_irsensor_common_config_set_all", 5},
    {"switch_irsensor_common_config_set_exposure_time", 2}, {"switch_irsensor_common_config_set_light_target", 2},
    {"switch_irsensor_common_config_set_gain", 2}, {"switch_irsensor_common_config_is_negative_image_used", 2},
    {"switch_irsensor_cluster_config_set_defaults", 1}, {"switch_irsensor_cluster_config_set_window_of_interest", 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", 2},
    {"switch_irsensor_cluster_create_state_buffer", 1}, {"switch_irsensor_moment_config_set_defaults", 1},
    {"switch_irsensor_moment_config_set_window_of_interest", 5}, {"switch_irsensor_moment_config_set_preprocess", 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", 2},
    {"switch_irsensor_moment_create_state_buffer", 1}, {"switch_irsensor_image_config_set_defaults", 1},
    {"switch_irsensor_image_config_set_format", 2}, {"switch_irsensor_image_config_set_orig_format", 2},
    {"switch_irsensor_image_config_set_trimming_format", 2}, {"switch_irsensor_image_config_set_trimming_start", 3},
    {"switch_irsensor_image_config_set_external_light_filtering", 2},
    {"switch_irsensor_image_create_state_buffers", 1}, {"switch_irsensor_hand_config_set_mode", 2},
    {"switch_irsensor_hand_create_state_buffers", 1}, {"switch_bnvib_load", 1}, {"switch_bnvib_unload", 1},
    {"switch_bnvib_get_value", 2}, {"switch_bnvib_is_looping", 1}, {"switch_bnvib_get_loop_end_position", 1},
    {"switch_bnvib_get_loop_interval", 1}, {"switch_bnvib_get_loop_start_position", 1}, {"switch_bnvib_get_length", 1},
    {"switch_bnvib_get_sampling_rate", 1}, {"switch_matchmaking_start", 1}, {"switch_matchmaking_stop", 1},
    {"switch_matchmaking_session_create", 7}, {"switch_matchmaking_session_leave", 2},
    {"switch_matchmaking_session_find", 3}, {"switch_matchmaking_session_join", 2},
    {"switch_matchmaking_session_autojoin", 7}, {"switch_gameserver_login_user", 3},
    {"switch_gameserver_logout_user", 1}, {"switch_controller_get_default_joycon_assignment", 0},
    {"switch_controller_set_default_joycon_assignment", 1}, {"switch_controller_start_lr_assignment", 0},
    {"switch_controller_stop_lr_assignment", 0}, {"switch_leaderboard_get_scores", -1},
    {"switch_leaderboard_post_score", 3}, {"switch_leaderboard_post_common_data", -1},
    {"switch_error_show_os_code", 1}, {"switch_show_store", -1}, {"switch_show_store_product_details", -1},
    {"switch_show_store_aoc_list", -1}, {"switch_error_get_os_code_info", 1}, {"switch_error_begin", 0},
    {"switch_error_end", 0}, {"switch_error_set_application_code", 1}, {"switch_error_set_dialog_message", 1},
    {"switch_error_set_fullscreen_message", 1}, {"switch_error_set_language_code", 1}, {"switch_query_store", 2},
    {"switch_mount_aoc_content", 0}, {"switch_free_communication_start", 1}, {"switch_free_communication_end", 0},
    {"switch_free_communication_available", 0}, {"switch_check_profanity", 1}, {"switch_mask_profanity", 1},
};
// Covers only the names that begin with iap_. The ms_iap_ names are in kConsoleNames and do not
// get the deprecation message from RegisterIAPFunctions.
const StubName kIapNames[] = {
    {"iap_activate", 1}, {"iap_status", 0}, {"iap_acquire", 2}, {"iap_consume", 1}, {"iap_enumerate_products", 1},
    {"iap_restore_all", 0}, {"iap_product_details", 2}, {"iap_purchase_details", 2},
};
// Not a mirror of kUwpNames: win8_appbar_add_element takes 6 arguments and uwp_appbar_add_element
// 7, and each list has names without a twin, such as win8_share_url here and
// uwp_livetile_notification_template_add there. An edit to one list should not be copied blindly
// to the other.
const StubName kWin8Names[] = {
    {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0}, {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0}, {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6}, {"win8_appbar_remove_element", 1}, {"win8_share_image", 3},
    {"win8_share_screenshot", 2}, {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4}, {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3}, {"win8_settingscharm_remove_entry", 1}, {"win8_search_enable", 1},
    {"win8_search_disable", 0}, {"win8_search_add_suggestions", 1}, {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1}, {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1}, {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1}, {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1}, {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};
// Holds the live tile, secondary tile, app bar and touchscreen names. The remaining uwp_ names,
// those about suspension, help and privileges, are in kConsoleNames, so they are not bound by
// RegisterWin8Functions.
const StubName kUwpNames[] = {
    {"uwp_livetile_tile_clear", 0}, {"uwp_livetile_badge_notification", 1}, {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1}, {"uwp_secondarytile_pin", 8}, {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2}, {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1}, {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2}, {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1}, {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1}, {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1}, {"uwp_appbar_enable", 1}, {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1}, {"uwp_device_touchscreen_available", 0},
};

} // namespace

// The arrays are local to this file, and these spans are the way other files reach them. Each span
// takes its length from its array, so adding an entry above needs no change here. A const at
// namespace scope is itself local to its file unless an extern declaration comes first, so a new
// list needs one in the header as well. A span owns nothing, but the arrays have static lifetime,
// so it never dangles.
const std::span<const StubName> kPushAndAchievementStubs{kPushAndAchievementNames};
const std::span<const StubName> kClickableStubs{kClickableNames};
// Kept as a span of one entry so that the caller can pick a function for it apart from the other
// achievement names.
const std::span<const StubName> kAchievementLoginStubs{kAchievementLoginNames};
const std::span<const StubName> kWinPhoneStubs{kWinPhoneNames};
// The caller picks the stub for the whole list at once. To give one of these names a different
// answer, move it to another list and do not test for it in the stub, which cannot see the name.
const std::span<const StubName> kConsoleStubs{kConsoleNames};
const std::span<const StubName> kAdStubs{kAdNames};
// Shares one name with kConsoleStubs, so the two lists are not disjoint and code that counts or
// merges them must allow for the repeat.
const std::span<const StubName> kConsoleStubsLater{kConsoleLaterNames};
const std::span<const StubName> kSwitchStubs{kSwitchNames};

// The list and its stub are both private to this file, so the pairing of iap_ names with the
// deprecation message can be changed only here. No span is exported for it.
void RegisterIAPFunctions()
{
    AddStubFunctions(kIapNames, IAPDeprecatedStub);
}

// Registers two families in one call, each with its own message. Both stubs answer 0, so a script
// that only looks at results sees no difference between them.
void RegisterWin8Functions()
{
    // The array converts to a span at the call, taking its length with it, so no terminator entry
    // is needed at the end of a list.
    AddStubFunctions(kWin8Names, Win8NotSupportedStub);
    AddStubFunctions(kUwpNames, UWPNotSupportedStub);
}

// Switches the data structure checks at run time and re-selects the built-ins that depend on them.
// Argument 0 is inverted: 1 means release mode and turns the checks off, 0 turns them on. It can
// be called again with the other value to switch back, and it writes no result.
void F_qes_release_mode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The threshold splits the reals at one half: 0 and 0.4 leave the checks on, 0.5 and 1 turn
    // them off. The flag is set before the two selections so that they receive the new value and
    // not the previous one.
    DsChecksEnabled = HVGetReal(args, 0) < 0.5;
    // The grid and vertex built-ins are chosen by a separate call each, so setting the flag alone
    // would leave both on their former variants. The two calls take the same flag to keep the
    // families in the same mode.
    DsGrid_SelectBuiltins(DsChecksEnabled);
    Vertex_SelectBuiltins(DsChecksEnabled);
}
