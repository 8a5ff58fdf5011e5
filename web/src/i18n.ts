// Interface texts in Russian and English, the two language choices and the
// page rewrite of marked texts. Shared by the main and overlay pages.

export type UiLang = 'ru' | 'en';
export type TranscriptionLang = 'auto' | 'ru' | 'en';

export const UI_LANG_KEY = 'vernel_ui_lang';
export const TRANSCRIPTION_LANG_KEY = 'vernel_transcription_lang';

const ruTexts = {
  // sign-in gate
  brand_tagline: 'Скажите мысль. Получите текст.',
  auth_email_title: 'Вход',
  auth_email_hint: 'Email для входа. Продолжим за один шаг.',
  auth_email_submit: 'Продолжить',
  auth_password_title: 'Введите пароль',
  auth_password_submit: 'Войти',
  auth_code_title: 'Введите код',
  auth_code_suffix: '. Действует 10 минут.',
  auth_code_submit: 'Войти',
  auth_back: 'Указать другой email',
  auth_use_code: 'Войти по коду из почты',
  // set-password banner
  banner_title: 'Установите пароль',
  banner_hint: 'Для быстрого входа без писем.',
  banner_set: 'Установить',
  banner_later: 'Позже',
  // main view
  hint_record: '— запись в любом приложении.',
  status_idle: 'готов слушать',
  status_recording: 'слушаю',
  status_transcribing: 'структурирую',
  status_finalising: 'обрабатываю',
  log_title: 'Журнал',
  settings_title: 'Настройки',
  // accessibility row
  accessibility_title: 'Доступ к универсальному управлению',
  accessibility_hint: 'Нужен, чтобы вставлять текст в активное приложение. Нажмите кнопку — macOS покажет системный диалог, разрешите ВЕРНЕЛ.',
  accessibility_grant: 'Дать доступ',
  // hotkey row
  hotkey_title: 'Глобальный хоткей',
  hotkey_hint: 'Нажмите кнопку и введите новое сочетание клавиш',
  // account row and password panel
  account_title: 'Аккаунт',
  set_password_btn: 'Установить пароль',
  logout_btn: 'Выйти',
  set_password_panel_title: 'Установить пароль',
  set_password_panel_hint: 'Минимум 8 символов. Используется для быстрого входа без кода из почты.',
  pw_save: 'Сохранить',
  cancel: 'Отмена',
  // style row
  style_title: 'Стиль обработки',
  style_hint: 'Снять «эээ», расставить пунктуацию, разбить на абзацы',
  // dictionary
  dict_title: 'Личный словарь',
  dict_hint: 'Слова и имена, которые ВЕРНЕЛ будет писать правильно',
  dict_add: 'Добавить',
  dict_empty: 'Словарь пуст. Добавьте имена, бренды или термины, которые часто диктуете.',
  // parallel recordings row
  parallel_title: 'Параллельные записи',
  parallel_hint: 'Можно диктовать в несколько приложений не дожидаясь расшифровки',
  parallel_cap: 'до {n} одновременно',
  // support
  support_title: 'Поддержка',
  support_hint: 'Сообщить о баге или задать вопрос',
  support_write: 'Написать',
  support_my_tickets: 'Мои обращения',
  support_form_title: 'Обращение в поддержку',
  support_form_prefix: 'Ответ придёт на ',
  support_form_suffix: ' в течение рабочего дня.',
  support_subject_ph: 'Тема',
  support_body_ph: 'Опишите подробно. Версия приложения и ОС помогают.',
  support_submit: 'Отправить',
  tickets_title: 'Мои обращения',
  tickets_loading: 'Загружаем…',
  tickets_empty: 'Обращений пока нет. Используйте кнопку «Написать» чтобы создать первое.',
  // billing row
  billing_plan_label: 'Тариф',
  billing_plan_active: 'Активен',
  billing_payg_label: 'Pay-as-you-go при превышении квоты',
  billing_unlimited: 'Без ограничений',
  billing_unlimited_until: 'Без ограничений · до {date}',
  billing_month_label: 'Месяц',
  billing_today_label: 'Сегодня',
  billing_until: '· до {date}',
  billing_free_used: 'Использовано {used} из {total} в этом месяце',
  billing_free_used_none: 'Использовано {used}',
  billing_payg_enabled: '{rate} ₽/мин · потрачено {spent} из {cap} в этом месяце',
  billing_payg_disabled: 'Когда включено: {rate} ₽/мин, до {cap} в месяц',
  // pending row
  pending_badge_prefix: 'В очереди:',
  pending_hint: 'Запись сохранена локально. Отправим автоматически, когда восстановится связь.',
  pending_retry: 'Повторить сейчас',
  // language rows
  lang_interface_title: 'Язык интерфейса',
  lang_interface_hint: 'Перерисовывает интерфейс сразу',
  lang_transcription_title: 'Язык транскрипции',
  lang_transcription_hint: 'Язык распознавания голоса',
  lang_auto: 'Авто',
  // style names
  style_clean: 'Стандартный',
  style_casual: 'Неформальный',
  style_business: 'Формальный',
  style_email: 'Письмо',
  style_notes: 'Заметки',
  style_task: 'Задача',
  style_brief: 'Кратко',
  style_post: 'Пост',
  style_poet: 'Поэт',
  // history
  history_title: 'История',
  history_open: 'История записей',
  history_close: 'Закрыть',
  history_clear: 'Очистить историю',
  history_empty: 'История пуста',
  history_fallback_label: 'Ожидают доставки',
  history_retry_all: 'Повторить все',
  history_copy: 'Копировать',
  history_insert: 'Вставить',
  history_restyle: 'Стиль ▾',
  history_delete: 'Удалить',
  history_cancel_item: 'Отмена',
  history_retry: 'Повторить',
  history_delivered: 'Доставлено',
  history_cancelled: 'Отменено',
  history_copied: 'Скопировано',
  history_restyle_done: 'Переработано',
  history_restyle_failed: 'Не удалось переработать',
  history_restyle_no_raw: 'Нет исходного текста для переработки',
  history_confirm_clear: 'Очистить всю историю? Это действие нельзя отменить.',
  history_expand: 'показать полностью',
  history_collapse: 'свернуть',
  history_fallback_unknown: 'Неизвестная ошибка',
  history_retry_count: 'Попыток: {n}',
  history_hint: 'Последние 200 записей, до 90 дней',
  ph_history_search: 'Поиск по тексту…',
  // accessibility request
  accessibility_requesting: 'Запрашиваем…',
  accessibility_open_settings: 'Открыть настройки',
  accessibility_deep_hint: 'Откройте Системные настройки → Конфиденциальность и безопасность → Универсальный доступ и включите ВЕРНЕЛ.',
  // delivery toasts
  toast_slow_processing_title: 'Запись долго обрабатывается',
  toast_slow_processing_msg: 'Скоро автостоп (~{secs} с). Готовый фрагмент сохранится.',
  toast_pending_delivered_title: 'Отложенный текст готов',
  toast_pending_delivered_msg: 'Скопирован в буфер обмена. Cmd+V — вставить.',
  toast_offline_title: 'Нет связи',
  toast_offline_msg: 'Запись сохранена — нажмите «Повтор» в индикаторе.',
  toast_offline_no_pending: 'Нет связи с сервером',
  toast_concurrent_title: 'Другая запись уже активна',
  toast_concurrent_msg: 'Дождитесь завершения текущих записей{detail}. Эта сохранена — «Повтор» в индикаторе.',
  toast_rate_limit_title: 'Сервер перегружен',
  toast_rate_limit_msg: 'Запись сохранена — нажмите «Повтор» в индикаторе.',
  toast_session_expired: 'Сессия истекла. Войдите ещё раз.',
  toast_quota_title: 'Лимит месяца исчерпан',
  toast_quota_msg: 'Перейдите на Pro, чтобы продолжить без ограничений.',
  toast_timeout_title: 'Превышен лимит времени обработки',
  toast_timeout_msg: 'Запись сохранена — нажмите «Повтор» когда сервер освободится.',
  toast_poll_failed_title: 'Запись не вставилась',
  toast_poll_failed_msg: 'Сервер не ответил. Запись сохранена — нажмите «Повтор» в индикаторе.',
  toast_poll_failed_retry: 'Запись не вставилась. Попробуйте снова.',
  toast_delivery_failed_title: 'Запись не вставилась',
  toast_delivery_failed_id: 'Текст обработан, доставка прервалась. ID для поддержки: {id}',
  toast_delivery_failed_support: 'Текст обработан, но доставка прервалась. Обратитесь в поддержку.',
  toast_transcribe_error: 'Ошибка расшифровки. Попробуйте ещё раз.',
  // billing toasts
  upgrade_opened_title: 'Открыли страницу оплаты',
  upgrade_opened_msg: 'Тариф {plan}. Вернитесь сюда после оплаты — статус обновится.',
  upgrade_failed_title: 'Не удалось открыть оплату',
  billing_plan_activated: 'Тариф {label} активирован',
  billing_limits_applied: 'Новые лимиты применены.',
  // partial and cancelled
  toast_partial_title: 'Текст не вставлен — ждём полный результат',
  toast_partial_msg: 'Частичный текст в буфере (Cmd+V). Нажмите «Повтор» для полного текста.',
  toast_partial_inserted_title: 'Вставлено (возможно неполностью)',
  toast_partial_inserted_msg: 'Запись прервана по таймеру. Полный текст в буфере — Cmd+V.',
  toast_recording_cancelled: 'Запись отменена',
  // updater
  updater_checking: 'Проверка обновлений…',
  updater_no_updates_title: 'Обновлений нет',
  updater_no_updates_msg: 'Вы на последней версии.',
  updater_available_title: 'Доступна версия {version}',
  updater_available_msg: 'Нажмите, чтобы скачать и установить.',
  updater_downloading: 'Скачиваем обновление…',
  updater_installed_title: 'Обновление установлено',
  updater_installed_msg: 'Перезапускаем приложение…',
  updater_install_failed: 'Не удалось обновиться',
  updater_check_failed: 'Ошибка проверки обновлений',
  // sign-in progress
  auth_checking: 'Проверяем…',
  auth_signing_in: 'Входим…',
  auth_code_error: 'Код состоит из 6 цифр',
  // password panel
  pw_change: 'Сменить пароль',
  pw_error_short: 'Пароль должен быть минимум 8 символов',
  pw_error_mismatch: 'Пароли не совпадают',
  pw_saving: 'Сохраняем…',
  pw_saved: 'Пароль сохранён',
  // support messages
  support_error_fields: 'Заполните оба поля',
  support_error_auth: 'Сначала войдите в аккаунт',
  support_sending: 'Отправляем…',
  support_sent: 'Обращение отправлено. Ответ придёт на ваш email.',
  support_reply_btn: 'Ответить',
  support_msg_you: 'Вы',
  // units
  unit_min: 'мин',
  unit_sec: 'сек',
  // onboarding
  onboard_step1_title: 'Выберите язык интерфейса',
  onboard_step1_hint: 'Это можно изменить позже в настройках',
  onboard_step2_title: 'Разрешения',
  onboard_step2_mic_title: 'Доступ к микрофону',
  onboard_step2_mic_hint: 'Нужен для записи голоса',
  onboard_step2_a11y_title: 'Доступ к управлению (macOS)',
  onboard_step2_a11y_hint: 'Нужен для вставки текста в активное приложение',
  onboard_step2_request_mic: 'Разрешить микрофон',
  onboard_step2_request_a11y: 'Дать доступ',
  onboard_step2_granted: 'Доступ открыт',
  onboard_step3_title: 'Как работает ВЕРНЕЛ',
  onboard_step3_s1: 'Нажмите {hotkey} — начать запись',
  onboard_step3_s2: 'Говорите',
  onboard_step3_s3: 'Нажмите {hotkey} снова — запись остановится, текст вставится туда, где стоит курсор',
  onboard_step3_note: 'Кнопки «Стоп» нет — второе нажатие хоткея заканчивает запись',
  onboard_step3_change: 'Если F5 занят — смените хоткей в Настройках',
  onboard_next: 'Далее',
  onboard_back: 'Назад',
  onboard_finish: 'Начать',
  // overlay
  overlay_state_idle: 'Готов',
  overlay_state_recording: 'Запись',
  overlay_state_transcribing: 'Расшифровка',
  overlay_state_finalising: 'Обрабатываю',
  overlay_hint_idle: 'Удерживайте чтобы записать',
  overlay_hint_recording: 'Отпустите — отправим',
  overlay_hint_transcribing: 'Чистим текст…',
  overlay_hint_finalising: 'Финализирую запись…',
  overlay_style_prefix: 'Стиль: ',
  overlay_cancel: '✕ Отмена',
  overlay_saved: 'Сохранено',
  // placeholders
  ph_password: 'Пароль',
  ph_code: '123456',
  ph_pw_current: 'Текущий пароль',
  ph_pw_new: 'Новый пароль',
  ph_pw_confirm: 'Повторите пароль',
  ph_dict: 'Имя, бренд или термин',
} as const satisfies Record<string, string>;

export type TextKey = keyof typeof ruTexts;

const enTexts: { readonly [K in TextKey]: string } = {
  // sign-in gate
  brand_tagline: 'Say a thought. Get text.',
  auth_email_title: 'Sign In',
  auth_email_hint: 'Your email to sign in. One step ahead.',
  auth_email_submit: 'Continue',
  auth_password_title: 'Enter password',
  auth_password_submit: 'Sign in',
  auth_code_title: 'Enter code',
  auth_code_suffix: '. Valid for 10 minutes.',
  auth_code_submit: 'Sign in',
  auth_back: 'Use different email',
  auth_use_code: 'Sign in with email code',
  // set-password banner
  banner_title: 'Set a password',
  banner_hint: 'For quick sign-in without emails.',
  banner_set: 'Set',
  banner_later: 'Later',
  // main view
  hint_record: '— record in any app.',
  status_idle: 'ready',
  status_recording: 'listening',
  status_transcribing: 'processing',
  status_finalising: 'finalising',
  log_title: 'Log',
  settings_title: 'Settings',
  // accessibility row
  accessibility_title: 'Accessibility Access',
  accessibility_hint: 'Needed to insert text into the active application. Click the button — macOS will show a system dialog, allow ВЕРНЕЛ.',
  accessibility_grant: 'Grant Access',
  // hotkey row
  hotkey_title: 'Global Hotkey',
  hotkey_hint: 'Press the button and type a new shortcut',
  // account row and password panel
  account_title: 'Account',
  set_password_btn: 'Set password',
  logout_btn: 'Sign out',
  set_password_panel_title: 'Set password',
  set_password_panel_hint: 'At least 8 characters. Used for quick sign-in without email codes.',
  pw_save: 'Save',
  cancel: 'Cancel',
  // style row
  style_title: 'Processing style',
  style_hint: 'Remove fillers, add punctuation, split into paragraphs',
  // dictionary
  dict_title: 'Personal dictionary',
  dict_hint: 'Words and names ВЕРНЕЛ will write correctly',
  dict_add: 'Add',
  dict_empty: 'Dictionary empty. Add names, brands or terms you often dictate.',
  // parallel recordings row
  parallel_title: 'Parallel recordings',
  parallel_hint: 'Dictate to multiple apps without waiting for transcription',
  parallel_cap: 'up to {n} at once',
  // support
  support_title: 'Support',
  support_hint: 'Report a bug or ask a question',
  support_write: 'Write',
  support_my_tickets: 'My tickets',
  support_form_title: 'Support request',
  support_form_prefix: 'Reply goes to ',
  support_form_suffix: ' within one business day.',
  support_subject_ph: 'Subject',
  support_body_ph: 'Describe in detail. App version and OS help.',
  support_submit: 'Send',
  tickets_title: 'My tickets',
  tickets_loading: 'Loading…',
  tickets_empty: 'No tickets yet. Use the Write button to create your first.',
  // billing row
  billing_plan_label: 'Plan',
  billing_plan_active: 'Active',
  billing_payg_label: 'Pay-as-you-go when quota exceeded',
  billing_unlimited: 'No limits',
  billing_unlimited_until: 'No limits · until {date}',
  billing_month_label: 'Month',
  billing_today_label: 'Today',
  billing_until: '· until {date}',
  billing_free_used: 'Used {used} of {total} this month',
  billing_free_used_none: 'Used {used}',
  billing_payg_enabled: '{rate} ₽/min · spent {spent} of {cap} this month',
  billing_payg_disabled: 'When enabled: {rate} ₽/min, up to {cap}/month',
  // pending row
  pending_badge_prefix: 'Queued:',
  pending_hint: 'Recording saved locally. Will send automatically when connection restores.',
  pending_retry: 'Retry now',
  // language rows
  lang_interface_title: 'Interface language',
  lang_interface_hint: 'Redraws the interface immediately',
  lang_transcription_title: 'Transcription language',
  lang_transcription_hint: 'Voice recognition language',
  lang_auto: 'Auto',
  // style names
  style_clean: 'Standard',
  style_casual: 'Casual',
  style_business: 'Formal',
  style_email: 'Letter',
  style_notes: 'Notes',
  style_task: 'Task',
  style_brief: 'Brief',
  style_post: 'Post',
  style_poet: 'Poetic',
  // history
  history_title: 'History',
  history_open: 'Recording history',
  history_close: 'Close',
  history_clear: 'Clear history',
  history_empty: 'History is empty',
  history_fallback_label: 'Pending delivery',
  history_retry_all: 'Retry all',
  history_copy: 'Copy',
  history_insert: 'Insert',
  history_restyle: 'Style ▾',
  history_delete: 'Delete',
  history_cancel_item: 'Cancel',
  history_retry: 'Retry',
  history_delivered: 'Delivered',
  history_cancelled: 'Cancelled',
  history_copied: 'Copied',
  history_restyle_done: 'Restyled',
  history_restyle_failed: 'Restyle failed',
  history_restyle_no_raw: 'No original text to restyle',
  history_confirm_clear: 'Clear all history? This cannot be undone.',
  history_expand: 'show more',
  history_collapse: 'show less',
  history_fallback_unknown: 'Unknown error',
  history_retry_count: 'Attempts: {n}',
  history_hint: 'Last 200 recordings, up to 90 days',
  ph_history_search: 'Search recordings…',
  // accessibility request
  accessibility_requesting: 'Requesting…',
  accessibility_open_settings: 'Open Settings',
  accessibility_deep_hint: 'Open System Settings → Privacy & Security → Accessibility and turn on ВЕРНЕЛ.',
  // delivery toasts
  toast_slow_processing_title: 'Recording is taking longer than usual',
  toast_slow_processing_msg: 'Auto-stop soon (~{secs} s). The ready fragment will be saved.',
  toast_pending_delivered_title: 'Queued text is ready',
  toast_pending_delivered_msg: 'Copied to clipboard. Cmd+V to paste.',
  toast_offline_title: 'No connection',
  toast_offline_msg: 'Recording saved — press Retry in the indicator.',
  toast_offline_no_pending: 'No connection to server',
  toast_concurrent_title: 'Another recording is already active',
  toast_concurrent_msg: 'Wait for current recordings to finish{detail}. This one is saved — Retry in the indicator.',
  toast_rate_limit_title: 'Server overloaded',
  toast_rate_limit_msg: 'Recording saved — press Retry in the indicator.',
  toast_session_expired: 'Session expired. Please sign in again.',
  toast_quota_title: 'Monthly limit reached',
  toast_quota_msg: 'Upgrade to Pro to continue without limits.',
  toast_timeout_title: 'Processing time limit exceeded',
  toast_timeout_msg: 'Recording saved — press Retry when the server is available.',
  toast_poll_failed_title: 'Recording not inserted',
  toast_poll_failed_msg: "Server didn't respond. Recording saved — press Retry in the indicator.",
  toast_poll_failed_retry: 'Recording not inserted. Please try again.',
  toast_delivery_failed_title: 'Recording not inserted',
  toast_delivery_failed_id: 'Text was processed, but delivery failed. Support ID: {id}',
  toast_delivery_failed_support: 'Text was processed, but delivery failed. Contact support.',
  toast_transcribe_error: 'Transcription failed. Please try again.',
  // billing toasts
  upgrade_opened_title: 'Payment page opened',
  upgrade_opened_msg: '{plan} plan. Return here after payment — status will update.',
  upgrade_failed_title: 'Could not open payment',
  billing_plan_activated: '{label} plan activated',
  billing_limits_applied: 'New limits applied.',
  // partial and cancelled
  toast_partial_title: 'Text not inserted — waiting for full result',
  toast_partial_msg: 'Partial text in clipboard (Cmd+V). Press Retry for full text.',
  toast_partial_inserted_title: 'Inserted (possibly incomplete)',
  toast_partial_inserted_msg: 'Recording cut by timer. Full text in clipboard — Cmd+V.',
  toast_recording_cancelled: 'Recording cancelled',
  // updater
  updater_checking: 'Checking for updates…',
  updater_no_updates_title: 'No updates',
  updater_no_updates_msg: 'You are on the latest version.',
  updater_available_title: 'Version {version} available',
  updater_available_msg: 'Click to download and install.',
  updater_downloading: 'Downloading update…',
  updater_installed_title: 'Update installed',
  updater_installed_msg: 'Restarting application…',
  updater_install_failed: 'Update failed',
  updater_check_failed: 'Update check failed',
  // sign-in progress
  auth_checking: 'Checking…',
  auth_signing_in: 'Signing in…',
  auth_code_error: 'Code must be 6 digits',
  // password panel
  pw_change: 'Change password',
  pw_error_short: 'Password must be at least 8 characters',
  pw_error_mismatch: "Passwords don't match",
  pw_saving: 'Saving…',
  pw_saved: 'Password saved',
  // support messages
  support_error_fields: 'Please fill in both fields',
  support_error_auth: 'Please sign in first',
  support_sending: 'Sending…',
  support_sent: 'Request sent. Reply will come to your email.',
  support_reply_btn: 'Reply',
  support_msg_you: 'You',
  // units
  unit_min: 'min',
  unit_sec: 'sec',
  // onboarding
  onboard_step1_title: 'Choose interface language',
  onboard_step1_hint: 'You can change this later in settings',
  onboard_step2_title: 'Permissions',
  onboard_step2_mic_title: 'Microphone access',
  onboard_step2_mic_hint: 'Needed for voice recording',
  onboard_step2_a11y_title: 'Accessibility access (macOS)',
  onboard_step2_a11y_hint: 'Needed to insert text into the active application',
  onboard_step2_request_mic: 'Allow microphone',
  onboard_step2_request_a11y: 'Grant access',
  onboard_step2_granted: 'Access granted',
  onboard_step3_title: 'How ВЕРНЕЛ works',
  onboard_step3_s1: 'Press {hotkey} — start recording',
  onboard_step3_s2: 'Speak',
  onboard_step3_s3: 'Press {hotkey} again — recording stops and text inserts where your cursor is',
  onboard_step3_note: 'There is no Stop button — a second hotkey press ends recording',
  onboard_step3_change: 'If F5 is taken — change the hotkey in Settings',
  onboard_next: 'Next',
  onboard_back: 'Back',
  onboard_finish: 'Start',
  // overlay
  overlay_state_idle: 'Ready',
  overlay_state_recording: 'Recording',
  overlay_state_transcribing: 'Transcribing',
  overlay_state_finalising: 'Processing',
  overlay_hint_idle: 'Hold to record',
  overlay_hint_recording: "Release — we'll send",
  overlay_hint_transcribing: 'Cleaning text…',
  overlay_hint_finalising: 'Finalising recording…',
  overlay_style_prefix: 'Style: ',
  overlay_cancel: '✕ Cancel',
  overlay_saved: 'Saved',
  // placeholders
  ph_password: 'Password',
  ph_code: '123456',
  ph_pw_current: 'Current password',
  ph_pw_new: 'New password',
  ph_pw_confirm: 'Repeat password',
  ph_dict: 'Name, brand or term',
};

export const ru: Readonly<Record<TextKey, string>> = Object.freeze(ruTexts);
export const en: Readonly<Record<TextKey, string>> = Object.freeze(enTexts);
export const dictionaries: Readonly<Record<UiLang, Readonly<Record<TextKey, string>>>> = Object.freeze({ ru, en });

// Keys may come from the service or from markup, so only own entries count:
// "constructor" or "__proto__" must not reach Object.prototype.
function lookup(dict: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(dict, key) ? dict[key] : undefined;
}

function readStored(key: string): string | null {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // Storage refused (private mode, quota): the old choice stays in force.
  }
}

function browserLanguage(): string {
  try {
    const lang: unknown = globalThis.navigator?.language;
    return typeof lang === 'string' ? lang : '';
  } catch {
    return '';
  }
}

// Read afresh every time: another window may have changed it.
export function getUiLang(): UiLang {
  const stored = readStored(UI_LANG_KEY);
  if (stored === 'ru' || stored === 'en') return stored;
  return browserLanguage().startsWith('en') ? 'en' : 'ru';
}

export function setUiLang(lang: UiLang): void {
  writeStored(UI_LANG_KEY, lang);
  applyI18n();
}

export function getTranscriptionLang(): TranscriptionLang {
  const stored = readStored(TRANSCRIPTION_LANG_KEY);
  return stored === 'ru' || stored === 'en' || stored === 'auto' ? stored : 'auto';
}

export function setTranscriptionLang(lang: TranscriptionLang): void {
  writeStored(TRANSCRIPTION_LANG_KEY, lang);
}

export function uiLocale(): 'en-US' | 'ru-RU' {
  return getUiLang() === 'en' ? 'en-US' : 'ru-RU';
}

export function t(key: string): string {
  return lookup(dictionaries[getUiLang()], key) ?? lookup(ru, key) ?? key;
}

export function tf(key: string, values: Readonly<Record<string, string | number>>): string {
  let text = t(key);
  for (const [name, value] of Object.entries(values)) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

export function applyI18n(): void {
  if (typeof document === 'undefined') return;
  const lang = getUiLang();
  document.documentElement.lang = lang;
  const text = (key: string) => lookup(dictionaries[lang], key) ?? lookup(ru, key) ?? key;
  for (const el of document.querySelectorAll<HTMLElement>('[data-i18n]')) {
    // An element with children keeps its markup; only leaf texts are rewritten.
    if (el.children.length === 0) el.textContent = text(el.dataset.i18n ?? '');
  }
  for (const el of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('[data-i18n-ph]')) {
    el.placeholder = text(el.dataset.i18nPh ?? '');
  }
}
